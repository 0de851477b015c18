// zrpack setup: joins the launcher and an archive into one Setup file.
#include <cstdio>
#include <filesystem>

#include "failure.h"
#include "rtl/byte_order.h"
#include "commands.h"
#include "launcher_program.h"
#include "launcher_resources.h"
#include "os.h"
#include "output_file.h"
#include "pack.h"

#ifndef ZRPACK_DEFAULT_STUB_X86
// Without built-in paths both defaults are empty, and DefaultStub looks only beside zrpack.
#define ZRPACK_DEFAULT_STUB_X86 ""
#define ZRPACK_DEFAULT_STUB_X64 ""
#endif

namespace zrpack {

namespace {

// The largest signed 32-bit value, because the payload length is stored in 4 bytes.
constexpr int64_t kLargestPayload = 0x7FFFFFFF;

const std::string kSetupHelp = std::string(
    "usage: zrpack setup --installer FILE [--arch x86|x64 | --stub STUB] -o OUTPUT\n"
    "                    [--icon FILE.ico] [--version-info KEY=VALUE]... [--execution-level LEVEL]\n"
    "                    [--method NON|LZH|LH5|LZM] [--level L] [--key K] [--codepage N] [-j N]\n"
    "                    [--quiet] [SOURCE[=ENTRYNAME]...]\n"
    "\n"
    "Writes a Setup: the launcher STUB padded to 49152 bytes, the archive's\n"
    "length in 4 bytes, then an archive whose first entry is\n"
    "Installer\\ZRInstall.exe (from FILE) followed by the SOURCEs, named as\n"
    "for create. The launcher expands and starts the installer with\n"
    "\"/SOURCE=<the Setup's path>\" \"/DATA=<the archive's copy>\".\n"
    "  --installer FILE  the installer program\n"
    "  --arch x86|x64    the Windows launcher to join: x86 (the default, 32-bit)\n"
    "                    runs on every Windows, x64 only on 64-bit Windows;\n"
    "                    Setup-x86.exe or Setup-x64.exe of zrpack's build, or\n"
    "                    the one beside zrpack\n"
    "  --stub STUB       another launcher program: a PE or ELF executable that\n"
    "                    ends at or before byte 49152\n"
    "  -o OUTPUT         the Setup file to write\n"
    "With --key, the installer entry is still written unlocked, because the\n"
    "launcher has no key; the key locks the other entries, which the installer\n"
    "reads with the key it carries.\n") + kLauncherDetailsHelp + kPackOptionsHelp;

bool IsFile(const std::string& path) {
    return os::StatusOfPath(path).target == std::filesystem::file_type::regular;
}

// The launcher for arch of the build zrpack came from, else the one
// installed beside zrpack.
std::string DefaultStub(const std::string& arch) {
    // arch is checked before any lookup, so a wrong value is a usage error and not a
    // missing-launcher failure.
    if (arch != "x86" && arch != "x64") throw UsageError("--arch is x86 or x64, not '" + arch + "'");
    std::string name = "Setup-" + arch + ".exe";
    std::string built = arch == "x86" ? ZRPACK_DEFAULT_STUB_X86 : ZRPACK_DEFAULT_STUB_X64;
    // The build's own launcher comes first; an empty path, or one that is not a regular file,
    // falls through to the copy beside zrpack.
    if (!built.empty() && IsFile(built)) return built;
    std::string own = os::OwnDirectory();
    // An empty OwnDirectory skips this candidate, leaving only the failure below.
    if (!own.empty() && IsFile(os::JoinPath(own, name))) return os::JoinPath(own, name);
    throw Failure("no launcher found (" + name + " is neither built nor beside zrpack; or give --stub)");
}

// Reads the whole launcher; CheckLauncherProgram raises, naming path, when it is not an acceptable
// launcher program.
std::vector<uint8_t> ReadStub(const std::string& path) {
    auto stub = ReadWholeFile(path);
    CheckLauncherProgram(stub, path);
    return stub;
}

// Writes the padded stub and a zero length, then the archive, then goes back to fill in the
// length, which is known only once the archive has been written.
void WriteSetup(rtl::TStream& out, const std::vector<uint8_t>& stub, const std::vector<SourceFile>& files,
                const PackOptions& options) {
    // head spans the stub area and the length field, all zeros, so the stub is padded with zeros
    // and the length starts as 0.
    std::vector<uint8_t> head(static_cast<size_t>(kSetupPayloadOffset + kSetupPayloadLengthSize), 0);
    // The stub must be no longer than head; the bytes after it stay zero.
    std::copy(stub.begin(), stub.end(), head.begin());
    out.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
    PackArchive(out, files, options);
    // The length is everything after the length field. With the offset at 49152 and a 4-byte
    // field, as the help describes, an archive ending at position 50156 gives 1000.
    int64_t length = out.Position() - kSetupPayloadOffset - kSetupPayloadLengthSize;
    // Checked before the length is stored, so an oversized archive never gets a truncated 32-bit
    // length.
    if (length > kLargestPayload) throw Failure("the archive is larger than a launcher can carry (2 GiB)");
    uint8_t lengthBytes[kSetupPayloadLengthSize];
    rtl::StoreLE32(lengthBytes, static_cast<uint32_t>(length));
    // Seeking back overwrites only the zero placeholder; the archive bytes after it are untouched.
    out.SetPosition(kSetupPayloadOffset);
    out.WriteBuffer(lengthBytes, kSetupPayloadLengthSize);
}

}  // namespace

// Parses the options, puts the installer first in the entry list, reads and prepares the stub, and
// only then opens the output, so usage and input errors are raised before the output file is
// opened.
int RunSetup(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = kPackValueOptions;
    // setup's own value options join the pack and launcher-detail ones, so that Arguments knows
    // they take a value.
    valueOptions.insert({"--installer", "--stub", "--arch", "-o"});
    valueOptions.insert(kLauncherDetailsOptions.begin(), kLauncherDetailsOptions.end());
    Arguments args(argv, valueOptions, kPackFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kSetupHelp.c_str(), stdout);
        return kExitOk;
    }
    auto installer = args.Value("--installer");
    auto output = args.Value("-o");
    if (!installer || !output) throw UsageError("setup needs --installer FILE and -o OUTPUT");
    PackOptions options = ParsePackOptions(args);
    auto stubPath = args.Value("--stub");
    auto arch = args.Value("--arch");
    // --stub and --arch both choose the launcher, so only one may be given.
    if (stubPath && arch) throw UsageError("give --arch or --stub, not both");
    LauncherDetails details = ParseLauncherDetails(args);
    // When neither option is given, the x86 launcher is used.
    std::string launcher = stubPath ? *stubPath : DefaultStub(arch.value_or("x86"));
    // The installer goes in under the fixed entry name, because the help describes it as the
    // archive's first entry.
    std::vector<SourceFile> files = {FileAs(*installer, instcompress::kSetupInstallerEntryName, options)};
    // An empty installer is refused before anything is read for the launcher.
    if (files.front().size == 0) throw Failure(*installer + " is empty");
    files.front().forLauncher = true;  // the launcher reads it, and has no key
    // The sources follow the installer, in the order CollectSources gives them.
    auto more = CollectSources(args.Positional(), options);
    files.insert(files.end(), more.begin(), more.end());
    // The launcher details are applied to the checked stub bytes before they are written.
    auto stub = ApplyLauncherDetails(ReadStub(launcher), launcher, details);

    OutputFile setup(*output, true);
    WriteSetup(setup.Stream(), stub, files, options);
    // Commit is reached only when WriteSetup returned without raising.
    setup.Commit();
    return kExitOk;
}

}  // namespace zrpack

// zrpack setup: joins the launcher and an archive into one Setup file.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "rtl/byte_order.h"
#include "commands.h"
#include "launcher_program.h"
#include "os.h"
#include "output_file.h"
#include "pack.h"

#ifndef ZRPACK_DEFAULT_STUB
#define ZRPACK_DEFAULT_STUB ""
#endif

namespace zrpack {

namespace {

constexpr int64_t kLargestPayload = 0x7FFFFFFF;

const std::string kSetupHelp = std::string(
    "usage: zrpack setup --installer FILE [--stub STUB] -o OUTPUT [--method NON|LZH|LH5] [--key K]\n"
    "                    [-j N] [--quiet] [SOURCE[=ENTRYNAME]...]\n"
    "\n"
    "Writes a Setup: the launcher STUB padded to 49152 bytes, the archive's\n"
    "length in 4 bytes, then an archive whose first entry is\n"
    "Installer\\ZRInstall.exe (from FILE) followed by the SOURCEs, named as\n"
    "for create. The launcher expands and starts the installer with\n"
    "\"/SOURCE=<the Setup's path>\" \"/DATA=<the archive's copy>\".\n"
    "  --installer FILE  the installer program\n"
    "  --stub STUB       the launcher program (default: the Setup.exe built with\n"
    "                    zrpack, or the one beside it): a PE or ELF executable\n"
    "                    that ends at or before byte 49152\n"
    "  -o OUTPUT         the Setup file to write\n"
    "With --key, the installer entry is still written unlocked, because the\n"
    "launcher has no key; the key locks the other entries, which the installer\n"
    "reads with the key it carries.\n") + kPackOptionsHelp;

bool IsFile(const std::string& path) {
    return os::StatusOf(path).target == std::filesystem::file_type::regular;
}

// The Setup.exe of the build zrpack came from, else one installed beside it.
std::string DefaultStub() {
    std::string built = ZRPACK_DEFAULT_STUB;
    if (!built.empty() && IsFile(built)) return built;
    std::string own = os::OwnDirectory();
    if (!own.empty() && IsFile(os::JoinPath(own, "Setup.exe"))) return os::JoinPath(own, "Setup.exe");
    throw std::runtime_error("no launcher found (build Setup.exe, or give --stub)");
}

std::vector<uint8_t> ReadStub(const std::string& path) {
    auto stub = ReadWholeFile(path);
    CheckLauncherProgram(stub, path);
    return stub;
}

void WriteSetup(rtl::TStream& out, const std::vector<uint8_t>& stub, const std::vector<SourceFile>& files,
                const PackOptions& options) {
    std::vector<uint8_t> head(static_cast<size_t>(kSetupPayloadOffset + kSetupPayloadLengthSize), 0);
    std::copy(stub.begin(), stub.end(), head.begin());
    out.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
    PackArchive(out, files, options);
    int64_t length = out.Position() - kSetupPayloadOffset - kSetupPayloadLengthSize;
    if (length > kLargestPayload) throw std::runtime_error("the archive is larger than a launcher can carry (2 GiB)");
    uint8_t lengthBytes[kSetupPayloadLengthSize];
    rtl::StoreLE32(lengthBytes, static_cast<uint32_t>(length));
    out.SetPosition(kSetupPayloadOffset);
    out.WriteBuffer(lengthBytes, kSetupPayloadLengthSize);
}

}  // namespace

int RunSetup(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = kPackValueOptions;
    valueOptions.insert({"--installer", "--stub", "-o"});
    Arguments args(argv, valueOptions, kPackFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kSetupHelp.c_str(), stdout);
        return kExitOk;
    }
    auto installer = args.Value("--installer");
    auto output = args.Value("-o");
    if (!installer || !output) throw UsageError("setup needs --installer FILE and -o OUTPUT");
    PackOptions options = ParsePackOptions(args);
    std::vector<SourceFile> files = {FileAs(*installer, instcompress::kSetupInstallerEntryName, options)};
    if (files.front().size == 0) throw std::runtime_error(*installer + " is empty");
    files.front().keepUnlocked = true;  // the launcher reads it, and has no key
    auto more = CollectSources(args.Positional(), options);
    files.insert(files.end(), more.begin(), more.end());
    auto stubPath = args.Value("--stub");
    auto stub = ReadStub(stubPath ? *stubPath : DefaultStub());

    OutputFile setup(*output, true);
    WriteSetup(setup.Stream(), stub, files, options);
    setup.Commit();
    return kExitOk;
}

}  // namespace zrpack

// zrpack create, list, test, extract and setup, run as a user runs them.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "archive_format.h"
#include "rtl/byte_order.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::Bytes;
using zrtest::RunZrpack;

namespace {

// In a launcher file the stub is padded with zeros up to this offset. A 4-byte little-endian
// payload length follows, and then the archive, as the setup tests check.
constexpr size_t kPayloadOffset = 49152;

// 4 MiB of program-like bytes: packing them takes long enough to watch.
const Bytes& ProgramBinary() {
    // Built once on first use and shared by every test. 4u << 20 is 4194304 bytes, the size that
    // list shows for the program.
    static const Bytes binary = zrtest::ProgramBinary(4u << 20, 1);
    return binary;
}

// Relative path (with "/") to contents of every file below root.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    // Only regular files are keyed, using "/" paths, so empty directories are not compared;
    // contents are compared byte for byte.
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[item.path().lexically_relative(root).generic_string()] = zrtest::ReadFile(item.path());
    return files;
}

// Covers a zero-length file, a one-byte file and three directory levels. Without the program, a
// short script stands in its place, which keeps the setup tests quick.
void MakeSampleTree(const fs::path& root, bool withProgram = true) {
    fs::create_directories(root / "nested" / "deeper" / "deepest");
    zrtest::WriteFile(root / "empty.txt", {});
    zrtest::WriteFile(root / "one.bin", {0x00});
    zrtest::WriteFile(root / "nested" / "readme.txt", zrtest::FromString("a small text that repeats, repeats, repeats"));
    zrtest::WriteFile(root / "nested" / "deeper" / "deepest" / "program",
                      withProgram ? ProgramBinary() : zrtest::FromString("#!/bin/sh\necho hello\n"));
}

// Exit 1 marks a run that failed on its input, as distinct from the usage errors that exit with 2.
void ExpectFailure(const zrtest::ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
}

// Each entry holds "data of " plus its own name, so an extracted file shows which entry it came
// from.
Bytes StoredArchive(const std::vector<std::string>& names) {
    std::vector<zrtest::TestEntry> entries;
    for (const auto& name : names) entries.push_back(zrtest::StoredEntry(name, zrtest::FromString("data of " + name)));
    return zrtest::BuildArchive(entries);
}

}  // namespace

// Covers stored, LZH and LZM data, the default method, a negative key, a key given in hex, and a
// method and level named in any letter case.
TEST(Packer, TreesRoundTripWithEveryMethodWithAndWithoutKey) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "src");
    const auto original = Tree(dir / "src");
    const std::vector<std::vector<std::string>> options = {
        {"--method", "NON"}, {"--method", "LZH"}, {"--method", "LZH", "--key", "0xCAFEF00D"},
        {}, {"--key", "-77"}, {"--method", "LZM"}, {"--method", "lzm", "--level", "Ultra", "--key", "9"}};
    for (size_t i = 0; i < options.size(); ++i) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "a" + to_string(i) + ".zra".
        std::string archiveName = "a";
        archiveName += std::to_string(i);
        archiveName += ".zra";
        std::string archive = (dir / archiveName).string();
        std::string out = (dir / ("out" + std::to_string(i))).string();
        // The trailing "=" packs the contents of src at the root, so the extracted tree is
        // compared with the source tree directly.
        std::vector<std::string> create = {"create", archive, "--quiet"};
        create.insert(create.end(), options[i].begin(), options[i].end());
        create.push_back((dir / "src").string() + "=");
        auto r = RunZrpack(create);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no bar when standard error is not a terminal

        std::vector<std::string> extract = {"extract", archive, "-C", out, "--quiet"};
        // When an archive was made with a key, the "--key" option and its value are copied to
        // extract; otherwise extract runs without a key.
        auto key = std::find(options[i].begin(), options[i].end(), "--key");
        if (key != options[i].end()) extract.insert(extract.end(), key, key + 2);
        r = RunZrpack(extract);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Tree(out), original) << i;
    }
}

// The source has no "=", so every entry is prefixed "src\".
TEST(Packer, ListShowsWhatWentIn) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "src");
    ASSERT_EQ(RunZrpack({"create", (dir / "a.zra").string(), "--key", "9", "--quiet", (dir / "src").string()}).exitCode, 0);
    auto r = RunZrpack({"list", (dir / "a.zra").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("src\\nested\\deeper\\deepest\\program"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LH5        4194304"), std::string::npos) << r.out;
    // The locked column reads "yes" for one.bin, but "no" for the empty file, even though a key
    // was given.
    EXPECT_NE(r.out.find("yes    src\\one.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no     src\\empty.txt"), std::string::npos) << r.out;
    // The count covers the four files; the directories add no entries.
    EXPECT_NE(r.out.find("4 entries"), std::string::npos) << r.out;
}

// "/" in an ENTRYNAME becomes "\". Extract finds "data\\FIRST.BIN" whatever its letter case,
// writes the file under its stored name, and writes only that one file. A name that is not there
// fails with exit 1.
TEST(Packer, RenamedSourcesAndEntrySelection) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "src");
    std::string archive = (dir / "a.zra").string();
    auto r = RunZrpack({"create", archive, "--quiet", (dir / "src" / "one.bin").string() + "=Data/First.bin",
                        (dir / "src" / "nested").string() + "=Docs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunZrpack({"extract", archive, "-C", (dir / "out").string(), "--quiet", "data\\FIRST.BIN"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto out = Tree(dir / "out");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out["Data/First.bin"], Bytes{0x00});
    ExpectFailure(RunZrpack({"extract", archive, "-C", (dir / "out").string(), "Docs\\missing"}), "no entry named");
}

// "Part.txt" and "PART.TXT" differ only in case, so they share one file. It takes the first
// entry's name and the two contents in archive order, while "other" stays separate.
TEST(Packer, EntriesSharingANameBecomeOneFileAsForTheComponent) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "a.zra", StoredArchive({"Part.txt", "other", "PART.TXT"}));
    auto r = RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / "out").string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, Bytes>{
                                     {"Part.txt", zrtest::FromString("data of Part.txtdata of PART.TXT")},
                                     {"other", zrtest::FromString("data of other")}}));
}

// Sixteen of the 17 entries are refused: parent steps, drive letters, rooted and empty names,
// "...", and device names in any case or with an extension. Only ok\good.txt is written, yet the
// run still exits with 1.
TEST(Packer, HostileEntryNamesStayInsideTheTarget) {
    zrtest::TempDir dir;
    fs::create_directories(dir / "target");
    zrtest::WriteFile(dir / "archive.zra",
                      StoredArchive({"..\\evil1", "../evil2", "C:\\evil3", "c:evil4", "\\evil5", "/evil6",
                                     "a\\..\\..\\evil7", "a/../../evil8", "ok\\good.txt", "", "...\\evil9",
                                     // Devices on Windows, refused everywhere.
                                     "NUL", "con.txt", "ok\\COM1.log", "Lpt9", "aux .c", "dev\\prn"}));
    auto r = RunZrpack({"extract", (dir / "archive.zra").string(), "-C", (dir / "target").string(), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("16 of 17 files not extracted"), std::string::npos) << r.err;
    // Only the target and the archive are in the parent; only the good file in the target.
    std::set<std::string> top;
    // Only the parent's top level is listed, so a file that climbed out of the target would show
    // up here.
    for (const auto& item : fs::directory_iterator(dir.Path())) top.insert(item.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"archive.zra", "target"}));
    EXPECT_EQ(Tree(dir / "target"), (std::map<std::string, Bytes>{{"ok/good.txt", zrtest::FromString("data of ok\\good.txt")}}));
    EXPECT_FALSE(fs::exists("/evil5") || fs::exists("/evil6"));
}

// The target holds links that lead out to a directory and to a file. Extracting through the
// directory link is refused. For the file link, the link itself is replaced, so the file outside
// keeps "untouched".
TEST(Packer, ExtractFollowsNoSymbolicLinkOutOfTheTarget) {
    zrtest::TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "target");
    zrtest::WriteFile(dir / "outside" / "victim", zrtest::FromString("untouched"));
    fs::create_directory_symlink(dir / "outside", dir / "target" / "linkdir");
    fs::create_symlink(dir / "outside" / "victim", dir / "target" / "linkfile");
    zrtest::WriteFile(dir / "a.zra", StoredArchive({"linkdir\\new", "linkfile"}));
    auto r = RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / "target").string(), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir / "outside"), (std::map<std::string, Bytes>{{"victim", zrtest::FromString("untouched")}}));
    // The link itself is replaced by the extracted file.
    EXPECT_FALSE(fs::is_symlink(dir / "target" / "linkfile"));
    EXPECT_EQ(zrtest::ReadFile(dir / "target" / "linkfile"), zrtest::FromString("data of linkfile"));
}

// The plain archive uses the default method, and the locked one uses LZH with key 12345. A missing
// key and a wrong key both give the same locked message.
TEST(Packer, DamageAndWrongKeysGiveTheSystemsMessages) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "big", ProgramBinary());
    std::string plain = (dir / "plain.zra").string(), locked = (dir / "locked.zra").string();
    ASSERT_EQ(RunZrpack({"create", plain, "--quiet", (dir / "big").string()}).exitCode, 0);
    ASSERT_EQ(RunZrpack({"create", locked, "--quiet", "--method", "LZH", "--key", "12345", (dir / "big").string()}).exitCode, 0);

    ExpectFailure(RunZrpack({"test", locked}), "big: File locked -- valid key required");
    ExpectFailure(RunZrpack({"test", locked, "--key", "54321"}), "big: File locked -- valid key required");
    EXPECT_EQ(RunZrpack({"test", locked, "--key", "12345"}).exitCode, 0);

    Bytes damaged = zrtest::ReadFile(plain);
    // Flipping one bit in the middle of the compressed data can surface as a failed checksum or as
    // a bad decode table, depending on where it lands, so either message is accepted.
    damaged[damaged.size() / 2] ^= 0x40;
    zrtest::WriteFile(dir / "damaged.zra", damaged);
    auto r = RunZrpack({"test", (dir / "damaged.zra").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.find("Bad checksum during expansion -- data may be invalid") != std::string::npos ||
                r.err.find("Bad decode table in archive!") != std::string::npos) << r.err;

    // A failed entry leaves no file, finished or not, behind.
    r = RunZrpack({"extract", (dir / "damaged.zra").string(), "-C", (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    // The target directory is made, but a failed entry leaves nothing in it.
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    Bytes header = zrtest::ReadFile(plain);
    // Changing the first byte breaks the archive header, which both list and test must report.
    header[0] = 'z';
    zrtest::WriteFile(dir / "header.zra", header);
    ExpectFailure(RunZrpack({"list", (dir / "header.zra").string()}), "Can't recognize compressed file header");
    ExpectFailure(RunZrpack({"test", (dir / "header.zra").string()}), "Can't recognize compressed file header");
}

// The entry is stored without compression, and flipping its last data byte must still fail the
// checksum.
TEST(Packer, StoredEntriesAreCheckedToo) {
    zrtest::TempDir dir;
    Bytes archive = StoredArchive({"a.txt"});
    archive.back() ^= 1;
    zrtest::WriteFile(dir / "a.zra", archive);
    ExpectFailure(RunZrpack({"test", (dir / "a.zra").string()}), "Bad checksum during expansion -- data may be invalid");
}

// The setup file is the stub's bytes, zero padding up to 49152, then the payload length and the
// archive. The installer comes first, as Installer\ZRInstall.exe, and the result is executable by
// its owner.
TEST(Packer, SetupJoinsStubAndArchive) {
    zrtest::TempDir dir;
    Bytes stub = zrtest::ReadFile(ZR_POSIX_SETUP);
    zrtest::WriteFile(dir / "stub", stub);
    zrtest::WriteFile(dir / "installer.exe", zrtest::FromString("MZ pretend installer"));
    MakeSampleTree(dir / "payload", false);
    std::string setup = (dir / "Setup.exe").string();
    auto r = RunZrpack({"setup", "--installer", (dir / "installer.exe").string(), "--stub", (dir / "stub").string(),
                        "-o", setup, "--quiet", "--method", "LZH", (dir / "payload").string() + "="});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Bytes file = zrtest::ReadFile(setup);
    ASSERT_GT(file.size(), kPayloadOffset + 4);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
    EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(stub.size()), file.begin() + kPayloadOffset,
                            [](uint8_t b) { return b == 0; }));
    // The length counts only the bytes after its own 4-byte field.
    EXPECT_EQ(rtl::LoadLE32(&file[kPayloadOffset]), file.size() - kPayloadOffset - 4);
    // The first entry's name follows the archive and entry headers.
    const std::string first = "Installer\\ZRInstall.exe";
    // The first entry name sits after the length field, the archive header and the first entry
    // header.
    size_t name = kPayloadOffset + 4 + instcompress::kArchiveHeaderSize + instcompress::kEntryHeaderSize;
    EXPECT_EQ(std::string(file.begin() + name, file.begin() + name + first.size()), first);
    EXPECT_NE(fs::status(setup).permissions() & fs::perms::owner_exec, fs::perms::none);

    // list, test and extract read the archive inside the launcher file.
    r = RunZrpack({"list", setup});
    EXPECT_NE(r.out.find("in a launcher file"), std::string::npos) << r.out;
    EXPECT_EQ(RunZrpack({"test", setup, "--quiet"}).exitCode, 0);
    ASSERT_EQ(RunZrpack({"extract", setup, "-C", (dir / "out").string(), "--quiet"}).exitCode, 0);
    auto expected = Tree(dir / "payload");
    // The payload's contents sit at the root because of the "=", and the installer goes under
    // Installer/.
    expected["Installer/ZRInstall.exe"] = zrtest::FromString("MZ pretend installer");
    EXPECT_EQ(Tree(dir / "out"), expected);
}

// A stub of exactly 49152 bytes is accepted, while one more byte fails with 49152 in the message
// and no output file. Then the length field is set to the whole file size, which is more than the
// bytes that follow it, and list must reject that.
TEST(Packer, SetupRefusesAStubPast49152AndBadLaunchersAreReported) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "installer.exe", {1, 2, 3});
    Bytes launcher = zrtest::ReadFile(ZR_POSIX_SETUP);
    launcher.resize(kPayloadOffset);  // a program may carry bytes after its own
    zrtest::WriteFile(dir / "fits", launcher);
    launcher.push_back(0);
    zrtest::WriteFile(dir / "long", launcher);
    auto setup = [&](const char* stub) {
        return RunZrpack({"setup", "--installer", (dir / "installer.exe").string(), "--stub", (dir / stub).string(),
                          "-o", (dir / "Setup.exe").string(), "--quiet"});
    };
    ExpectFailure(setup("long"), "49152");
    EXPECT_FALSE(fs::exists(dir / "Setup.exe"));
    ASSERT_EQ(setup("fits").exitCode, 0);

    Bytes file = zrtest::ReadFile(dir / "Setup.exe");
    rtl::StoreLE32(&file[kPayloadOffset], static_cast<uint32_t>(file.size()));  // longer than the file
    zrtest::WriteFile(dir / "bad.exe", file);
    ExpectFailure(RunZrpack({"list", (dir / "bad.exe").string()}), "payload length");
}

// Each case must exit with 2, including key 0 (while -77 is accepted elsewhere), a key combined
// with NON, an unknown level name, an ENTRYNAME that climbs out, "--key" with no value, and setup
// lacking -o or --installer.
TEST(Packer, BadUsageExitsWith2AndEveryCommandHasHelp) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"create"},
        {"create", "a.zra"},
        {"create", "a.zra", "--method", "RLE", "x"},
        {"create", "a.zra", "--key", "0", "x"},
        {"create", "a.zra", "--key", "lots", "x"},
        {"create", "a.zra", "--method", "NON", "--key", "5", "x"},
        {"create", "a.zra", "--level", "fast", "x"},
        {"create", "a.zra", "--method", "LZM", "--level", "hard", "x"},
        {"create", "a.zra", "x=..\\up"},
        {"create", "a.zra", "--bogus", "x"},
        {"list"},
        {"list", "a", "b"},
        {"test"},
        {"test", "a.zra", "--key"},
        {"extract"},
        {"setup", "-o", "Setup.exe"},
        {"setup", "--installer", "i.exe"},
    };
    for (const auto& args : bad) {
        auto r = RunZrpack(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.exitCode, 2) << shown << r.err;
    }
    // rfind with position 0 tests that "usage: zrpack " starts standard output, and each command's
    // help exits with 0.
    for (const char* command : {"create", "list", "test", "extract", "setup", "raw"}) {
        auto r = RunZrpack({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_EQ(r.out.rfind("usage: zrpack ", 0), 0u) << command << r.out;
    }
}

// The name is "big" followed by 20 two-byte sequences, 43 bytes in all. The bar's label keeps only
// the end of the name after "...", and must begin on a whole character.
TEST(Packer, ProgressBarOnlyOnATerminal) {
    zrtest::TempDir dir;
    // Too long for the bar's label, which keeps its end: cut at a byte count
    // alone it would start inside an "é".
    std::string name = "big";
    for (int i = 0; i < 20; ++i) name += "\xC3\xA9";
    zrtest::WriteFile(dir / name, ProgramBinary());
    std::string archive = (dir / "a.zra").string();
    ASSERT_EQ(RunZrpack({"create", archive, "--quiet", (dir / name).string()}).exitCode, 0);
    auto onTerminal = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"zrpack", "test", archive};
        args.insert(args.end(), extra.begin(), extra.end());
        int master = -1;
        // forkpty makes a pseudo-terminal the child's terminal and its standard streams, so zrpack
        // sees a terminal on standard error. If execv returns, the child leaves with exit 127.
        pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(ZRPACK_PATH, argv.data());
            ::_exit(127);
        }
        std::string seen;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
        ::close(master);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
        return seen;
    };
    std::string shown = onTerminal({});
    EXPECT_NE(shown.find("[1/1] ...\xC3\xA9\xC3\xA9"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    // Even on a terminal, --quiet prints no percentage.
    EXPECT_EQ(onTerminal({"--quiet"}).find('%'), std::string::npos);
}

// What a user, a hostile archive or another local user can put in zrpack's way.
namespace {

// zrpack under a time limit, so that a run that blocks fails the test
// instead of hanging it (timeout exits with 124).
zrtest::ProcessResult RunZrpackLimited(const std::vector<std::string>& args) {
    // The limit is 30 seconds, passed to timeout ahead of the zrpack path and its arguments.
    std::vector<std::string> limited = {"30", ZRPACK_PATH};
    limited.insert(limited.end(), args.begin(), args.end());
    return zrtest::RunProgram("/usr/bin/timeout", limited);
}

// Lists only the top level, so temporary files and directories both count.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.insert(item.path().filename().string());
    return names;
}

// A launcher file whose payload is the given archive bytes.
Bytes LauncherFile(const Bytes& archive) {
    // The first resize pads the stub with zeros up to 49152, and cuts it if it is longer. The
    // second adds the 4 bytes for the length, which counts only the archive that follows.
    Bytes file = zrtest::ReadFile(ZR_POSIX_SETUP);
    file.resize(kPayloadOffset, 0);
    file.resize(kPayloadOffset + 4);
    rtl::StoreLE32(&file[kPayloadOffset], static_cast<uint32_t>(archive.size()));
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

// The smallest PE executable the stub check accepts: MZ header, PE header,
// an optional header of zeros and one section of 512 bytes.
Bytes TinyPeProgram(uint16_t characteristics = 0x0022) {
    // e_lfanew at 0x3C points to the PE signature at 0x40. The 24 bytes are the signature plus the
    // COFF header, and the section table follows the 0xF0-byte optional header.
    constexpr size_t kPe = 0x40, kOptional = 0xF0, kSection = kPe + 24 + kOptional;
    Bytes pe(0x400, 0);
    pe[0] = 'M', pe[1] = 'Z';
    rtl::StoreLE32(&pe[0x3C], kPe);
    pe[kPe] = 'P', pe[kPe + 1] = 'E';
    // Sets the machine to x86-64, the section count to one, the size of the optional header, and
    // the characteristics. The default 0x0022 marks an executable image, and 0x2022 in the cases
    // below adds the DLL flag.
    rtl::StoreLE16(&pe[kPe + 4], 0x8664);
    rtl::StoreLE16(&pe[kPe + 6], 1);
    rtl::StoreLE16(&pe[kPe + 20], kOptional);
    rtl::StoreLE16(&pe[kPe + 22], characteristics);
    // The section's raw data is 0x200 bytes at 0x200, so it ends at 0x400, the buffer's end. A
    // file cut to 0x300 leaves it past the end.
    rtl::StoreLE32(&pe[kSection + 16], 0x200);
    rtl::StoreLE32(&pe[kSection + 20], 0x200);
    return pe;
}

}  // namespace

// Inputs shorter than a full header are refused with their path and the "cut short" message, and
// must never be listed as an empty archive. These include a launcher whose payload holds only 10
// bytes. The header alone is a valid archive with 0 entries.
TEST(PackerInputs, FilesShorterThanAnArchiveHeaderAreNotArchives) {
    zrtest::TempDir dir;
    Bytes header = zrtest::BuildArchive({});  // the header alone: an archive of nothing
    ASSERT_EQ(header.size(), instcompress::kArchiveHeaderSize);
    const std::vector<std::pair<std::string, Bytes>> shortFiles = {
        {"empty", {}},
        {"one", {'Z'}},
        {"cut", Bytes(header.begin(), header.end() - 1)},
        {"launcher", LauncherFile(Bytes(header.begin(), header.begin() + 10))},
    };
    for (const auto& [name, bytes] : shortFiles) {
        zrtest::WriteFile(dir / name, bytes);
        for (const std::string command : {"list", "test", "extract"}) {
            auto r = RunZrpack({command, (dir / name).string()});
            ExpectFailure(r, (dir / name).string());
            ExpectFailure(r, "not an archive, or an archive cut short");
            EXPECT_EQ(r.out.find("0 entries"), std::string::npos) << name << " " << command;
        }
    }
    zrtest::WriteFile(dir / "header", header);
    auto r = RunZrpack({"list", (dir / "header").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 entries"), std::string::npos) << r.out;
}

// Opening a FIFO for reading blocks until a writer comes, and /dev/zero never ends, so a run that
// waits on them is ended by timeout with 124 rather than 1. Every run must refuse its input as not
// a regular file and write nothing.
TEST(PackerInputs, FifosAndDevicesAreRefusedWithoutWaiting) {
    zrtest::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    zrtest::WriteFile(dir / "installer", {1, 2, 3});
    fs::create_directory(dir / "out");
    std::string fifo = (dir / "fifo").string(), out = (dir / "out").string();
    const std::vector<std::vector<std::string>> runs = {
        {"list", fifo},
        {"test", fifo},
        {"extract", fifo, "-C", out},
        {"create", out + "/a.zra", fifo},
        {"setup", "--installer", (dir / "installer").string(), "--stub", fifo, "-o", out + "/Setup"},
        {"setup", "--installer", fifo, "--stub", ZR_POSIX_SETUP, "-o", out + "/Setup"},
        {"raw", "compress", "--method", "LH5", fifo, out + "/raw"},
        {"raw", "compress", "--method", "LH5", "/dev/zero", out + "/raw"},
    };
    for (const auto& args : runs) {
        auto r = RunZrpackLimited(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "no output, finished or not";
}

// Only an ELF executable or a PE image is accepted as the stub. Objects, DLLs, scripts, empty or
// cut files fail with a reason and leave no setup file, and /dev/zero is named as a character
// device.
TEST(PackerInputs, SetupTakesOnlyALauncherProgramAsItsStub) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "installer", {1, 2, 3});
    Bytes elf = zrtest::ReadFile(ZR_POSIX_SETUP);
    Bytes relocatable = elf;
    relocatable[16] = 1;  // ET_REL: an object file
    Bytes pe = TinyPeProgram();
    struct Case {
        const char* name;
        Bytes stub;
        const char* failure;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"launcher", elf, nullptr},
        {"pe", pe, nullptr},
        {"empty", {}, "an empty file"},
        {"script", zrtest::FromString("#!/bin/sh\nexit 0\n"), "neither a PE nor an ELF program"},
        {"cut", Bytes(elf.begin(), elf.begin() + 2000), "past its end"},
        {"object", relocatable, "an ELF file, but not an executable program"},
        {"dll", TinyPeProgram(0x2022), "a PE file, but not an executable program"},
        {"cut-pe", Bytes(pe.begin(), pe.begin() + 0x300), "a section's contents lie past its end"},
        {"mz-only", zrtest::FromString("MZ"), "its MZ header is cut short"},
    };
    for (const auto& c : cases) {
        zrtest::WriteFile(dir / c.name, c.stub);
        fs::path setup = dir / (std::string(c.name) + ".setup");
        auto r = RunZrpack({"setup", "--installer", (dir / "installer").string(), "--stub", (dir / c.name).string(),
                            "-o", setup.string(), "--quiet"});
        if (!c.failure) {
            EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
            continue;
        }
        ExpectFailure(r, " is not a launcher program: ");
        ExpectFailure(r, c.failure);
        EXPECT_FALSE(fs::exists(setup)) << c.name;
    }
    ExpectFailure(RunZrpack({"setup", "--installer", (dir / "installer").string(), "--stub", "/dev/zero", "-o",
                             (dir / "zero.setup").string()}),
                  "/dev/zero: not a regular file (a character device)");
}

// Runs zrpack create on one job, and changes the sources once its output
// file has been started, that is after the sources were collected.
// src/a_big, written first, takes long enough for the change to land before
// src/sub/small is opened; a change to a_big itself lands while it is being
// read. (A second job would open src/sub/small at once.)
struct ChangeCase {
    const char* name;
    // Acts on the source directory once the temporary output file exists.
    std::function<void(const fs::path& src)> change;
    // A piece of the standard-error text the failed run must show.
    const char* message;
};

// The changer thread polls the output directory every 200 microseconds for a name that starts with
// ".zrpack-" and then applies the change once. The run must fail and leave the directory empty, so
// the temporary file must be removed too.
void ExpectChangeFails(const ChangeCase& c) {
    SCOPED_TRACE(c.name);
    zrtest::TempDir dir;
    fs::path src = dir / "src", out = dir / "out";
    fs::create_directories(src / "sub");
    fs::create_directories(out);
    zrtest::WriteFile(src / "a_big", ProgramBinary());
    zrtest::WriteFile(src / "sub" / "small", zrtest::FromString("small file"));
    std::atomic<bool> done{false};
    std::thread changer([&] {
        auto started = [&] {
            for (const auto& item : fs::directory_iterator(out))
                if (item.path().filename().string().rfind(".zrpack-", 0) == 0) return true;
            return false;
        };
        while (!done && !started()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!done) c.change(src);
    });
    auto r = RunZrpackLimited({"create", (out / "a.zra").string(), "--quiet", "-j", "1", src.string()});
    // Set after zrpack returns, so the thread also stops when it never saw the temporary file; in
    // that case no change is made and ExpectFailure reports it.
    done = true;
    changer.join();
    ExpectFailure(r, c.message);
    EXPECT_TRUE(fs::is_empty(out)) << "neither the archive nor a temporary file may stay";
}

TEST(PackerInputs, SourcesThatChangeWhilePackedFailTheRunAndLeaveNothing) {
    auto append = [](const fs::path& file) {
        // Adds the 4 bytes "more" at the end of the file.
        std::ofstream(file, std::ios::app | std::ios::binary) << "more";
    };
    const std::vector<ChangeCase> cases = {
        {"a later file grows", [&](const fs::path& src) { append(src / "sub" / "small"); },
         "sub/small: changed while being packed"},
        {"a later file shrinks", [](const fs::path& src) { fs::resize_file(src / "sub" / "small", 3); },
         "sub/small: changed while being packed"},
        {"the file being read grows", [&](const fs::path& src) { append(src / "a_big"); },
         "a_big: changed while being packed"},
        {"the file being read shrinks", [](const fs::path& src) { fs::resize_file(src / "a_big", 1000); },
         "a_big: changed while being packed"},
        {"a later file becomes a FIFO",
         [](const fs::path& src) {
             ::mkfifo((src / "fifo").c_str(), 0600);
             // The FIFO is made beside the file, then renamed over it, so the path turns into a
             // FIFO in one step.
             fs::rename(src / "fifo", src / "sub" / "small");
         },
         "sub/small: not a regular file (a FIFO)"},
        {"its directory becomes a link",
         [](const fs::path& src) {
             fs::create_directories(src.parent_path() / "elsewhere");
             zrtest::WriteFile(src.parent_path() / "elsewhere" / "small", zrtest::FromString("other file"));
             // "sub" is moved away and replaced by a link to a directory holding a different
             // "small", so the path stays the same while what it leads to changes.
             fs::rename(src / "sub", src / "old");
             fs::create_directory_symlink(src.parent_path() / "elsewhere", src / "sub");
         },
         "became a symbolic link"},
    };
    for (const auto& c : cases) ExpectChangeFails(c);
}

// Within a directory source, the dangling link, the directory link and the FIFO are skipped with a
// message each, and the run still succeeds. The link to a file is followed and stored under the
// link's name. With --refuse-links, the remaining file link fails the run whether it sits in the
// directory or is given directly, and no archive is left behind.
TEST(PackerInputs, DirectorySourcesNameWhatTheySkipAndCanRefuseLinks) {
    zrtest::TempDir dir;
    fs::path src = dir / "src";
    fs::create_directories(src / "dir");
    zrtest::WriteFile(src / "file", zrtest::FromString("plain"));
    zrtest::WriteFile(dir / "outside", zrtest::FromString("reached through a link"));
    fs::create_symlink(dir / "outside", src / "link");
    fs::create_symlink(dir / "missing", src / "dangling");
    fs::create_directory_symlink(dir.Path(), src / "dirlink");
    ASSERT_EQ(::mkfifo((src / "fifo").c_str(), 0600), 0);

    std::string archive = (dir / "a.zra").string();
    auto r = RunZrpackLimited({"create", archive, "--quiet", src.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* skipped : {"dangling: a symbolic link that leads to no file",
                                "dirlink: a symbolic link to a directory, not followed", "fifo: a FIFO"})
        EXPECT_NE(r.err.find(std::string("zrpack: skipped ") + src.string() + "/" + skipped), std::string::npos)
            << r.err;
    ASSERT_EQ(RunZrpack({"extract", archive, "-C", (dir / "out").string(), "--quiet"}).exitCode, 0);
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, Bytes>{{"src/file", zrtest::FromString("plain")},
                                                               {"src/link", zrtest::FromString("reached through a link")}}));

    fs::remove(archive);
    fs::remove(src / "dangling");
    fs::remove(src / "dirlink");
    ExpectFailure(RunZrpackLimited({"create", archive, "--refuse-links", src.string()}), "link: a symbolic link, refused");
    ExpectFailure(RunZrpack({"create", archive, "--refuse-links", (src / "link").string()}), "a symbolic link, refused");
    EXPECT_FALSE(fs::exists(archive));
}

TEST(PackerInputs, ExtractRefusesALinkAsItsTargetDirectory) {
    zrtest::TempDir dir;
    fs::create_directories(dir / "victim");
    fs::create_directories(dir / "real" / "out");
    fs::create_directory_symlink(dir / "victim", dir / "link");
    fs::create_directory_symlink(dir / "real", dir / "above");
    zrtest::WriteFile(dir / "a.zra", StoredArchive({"file"}));
    // A target that is itself a link is refused with or without trailing slashes, and the victim
    // directory stays empty.
    for (const std::string target : {"link", "link/", "link//"}) {
        ExpectFailure(RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / target).string()}),
                      "is a symbolic link");
    }
    EXPECT_TRUE(fs::is_empty(dir / "victim"));
    // A link above the target directory is followed.
    auto r = RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / "above" / "out").string(), "--quiet"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(dir / "real" / "out"), std::set<std::string>{"file"});
}

TEST(PackerInputs, NamesAtTheFileSystemsLimitPackAndExtract) {
    zrtest::TempDir dir;
    // 255 bytes is the longest file name on common Linux file systems. Both the source file and
    // the archive are given a name of this length.
    const std::string longest(255, 'n');
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    zrtest::WriteFile(dir / "src" / longest, zrtest::FromString("long name"));
    std::string archive = (dir / "out" / longest).string();
    auto r = RunZrpack({"create", archive, "--quiet", (dir / "src").string() + "="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunZrpack({"extract", archive, "-C", (dir / "x").string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tree(dir / "x"), (std::map<std::string, Bytes>{{longest, zrtest::FromString("long name")}}));
    // The output directory may hold only the archive afterwards.
    EXPECT_EQ(Names(dir / "out"), std::set<std::string>{longest}) << "no temporary file stays";
}

TEST(PackerInputs, ControlBytesInNamesAreShownEscaped) {
    zrtest::TempDir dir;
    // The first name holds terminal escape sequences, and the second a carriage return.
    const std::string hiding = "evil\x1b[1A\x1b[2Kname", returning = "cr\rname";
    std::vector<zrtest::TestEntry> entries = {zrtest::StoredEntry(hiding, zrtest::FromString("one")),
                                              zrtest::StoredEntry(returning, zrtest::FromString("two"))};
    // Both the wrong checksum and the LZH method applied to raw bytes make test report an error
    // for this entry.
    entries[1].checksum += 1;  // fails its check under test
    entries[1].method = instcompress::kMethodLZH;
    zrtest::WriteFile(dir / "a.zra", zrtest::BuildArchive(entries));
    // Checks single bytes, so UTF-8 bytes of 0x80 and up pass.
    auto noControlBytes = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(),
                            [](char c) { return (static_cast<uint8_t>(c) < 0x20 && c != '\n') || c == 0x7F; });
    };
    auto list = RunZrpack({"list", (dir / "a.zra").string()});
    auto test = RunZrpack({"test", (dir / "a.zra").string()});
    auto extract = RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / "out").string(), "nothing\x1b[2J"});
    for (const auto* r : {&list, &test, &extract}) {
        EXPECT_TRUE(noControlBytes(r->out)) << r->out;
        EXPECT_TRUE(noControlBytes(r->err)) << r->err;
    }
    EXPECT_NE(list.out.find("evil\\x1B[1A\\x1B[2Kname"), std::string::npos) << list.out;
    // The escaped name is refused by test, while the carriage-return entry gets its own error
    // line.
    EXPECT_NE(test.err.find("zrpack: evil\\x1B[1A\\x1B[2Kname: refused: "), std::string::npos) << test.err;
    EXPECT_NE(test.err.find("zrpack: cr\\x0Dname: "), std::string::npos) << test.err;
    EXPECT_NE(extract.err.find("no entry named nothing\\x1B[2J"), std::string::npos) << extract.err;
}

// With a key, every payload file except the empty one is locked, while the installer stays
// unlocked. Of the 5 entries (the installer and four files), 3 fail without the key, none of the
// failures names the installer, and with the key every entry passes.
TEST(PackerInputs, AKeyedSetupLeavesOnlyTheInstallerUnlocked) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "payload", false);
    zrtest::WriteFile(dir / "installer", zrtest::FromString("an installer"));
    std::string setup = (dir / "setup").string();
    auto r = RunZrpack({"setup", "--installer", (dir / "installer").string(), "--stub", ZR_POSIX_SETUP, "-o", setup,
                        "--quiet", "--key", "0x5EC2E7", (dir / "payload").string() + "="});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = RunZrpack({"list", setup});
    EXPECT_NE(r.out.find("no     Installer\\ZRInstall.exe"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("yes    nested\\readme.txt"), std::string::npos) << r.out;
    r = RunZrpack({"test", setup, "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("5 entries tested, 3 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Installer"), std::string::npos) << r.err;
    EXPECT_EQ(RunZrpack({"test", setup, "--quiet", "--key", "0x5EC2E7"}).exitCode, 0);
}

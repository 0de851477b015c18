// zrpack create, list, test, extract and setup, run as a user runs them.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "archive_format.h"
#include "byte_order.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::Bytes;
using zrtest::RunZrpack;

namespace {

constexpr size_t kPayloadOffset = 49152;

// Up to 4 MiB of a real program; cmake is there wherever this project builds.
const Bytes& ProgramBinary() {
    static const Bytes binary = [] {
        Bytes all = zrtest::ReadFile("/usr/bin/cmake");
        all.resize(std::min<size_t>(all.size(), 4u << 20));
        return all;
    }();
    return binary;
}

// Relative path (with "/") to contents of every file below root.
std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[item.path().lexically_relative(root).generic_string()] = zrtest::ReadFile(item.path());
    return files;
}

void MakeSampleTree(const fs::path& root, bool withProgram = true) {
    fs::create_directories(root / "nested" / "deeper" / "deepest");
    zrtest::WriteFile(root / "empty.txt", {});
    zrtest::WriteFile(root / "one.bin", {0x00});
    zrtest::WriteFile(root / "nested" / "readme.txt", zrtest::FromString("a small text that repeats, repeats, repeats"));
    zrtest::WriteFile(root / "nested" / "deeper" / "deepest" / "program",
                      withProgram ? ProgramBinary() : zrtest::FromString("#!/bin/sh\necho hello\n"));
}

void ExpectFailure(const zrtest::ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
}

Bytes StoredArchive(const std::vector<std::string>& names) {
    std::vector<zrtest::TestEntry> entries;
    for (const auto& name : names) entries.push_back(zrtest::StoredEntry(name, zrtest::FromString("data of " + name)));
    return zrtest::BuildArchive(entries);
}

}  // namespace

TEST(Packer, TreesRoundTripWithEveryMethodWithAndWithoutKey) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "src");
    const auto original = Tree(dir / "src");
    const std::vector<std::vector<std::string>> options = {
        {"--method", "NON"}, {"--method", "LZH"}, {"--method", "LZH", "--key", "0xCAFEF00D"},
        {}, {"--key", "-77"}};
    for (size_t i = 0; i < options.size(); ++i) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "a" + to_string(i) + ".zra".
        std::string archiveName = "a";
        archiveName += std::to_string(i);
        archiveName += ".zra";
        std::string archive = (dir / archiveName).string();
        std::string out = (dir / ("out" + std::to_string(i))).string();
        std::vector<std::string> create = {"create", archive, "--quiet"};
        create.insert(create.end(), options[i].begin(), options[i].end());
        create.push_back((dir / "src").string() + "=");
        auto r = RunZrpack(create);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");  // no bar when standard error is not a terminal

        std::vector<std::string> extract = {"extract", archive, "-C", out, "--quiet"};
        auto key = std::find(options[i].begin(), options[i].end(), "--key");
        if (key != options[i].end()) extract.insert(extract.end(), key, key + 2);
        r = RunZrpack(extract);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Tree(out), original) << i;
    }
}

TEST(Packer, ListShowsWhatWentIn) {
    zrtest::TempDir dir;
    MakeSampleTree(dir / "src");
    ASSERT_EQ(RunZrpack({"create", (dir / "a.zra").string(), "--key", "9", "--quiet", (dir / "src").string()}).exitCode, 0);
    auto r = RunZrpack({"list", (dir / "a.zra").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("src\\nested\\deeper\\deepest\\program"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LH5        4194304"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("yes    src\\one.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no     src\\empty.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 entries"), std::string::npos) << r.out;
}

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

TEST(Packer, EntriesSharingANameBecomeOneFileAsForTheComponent) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "a.zra", StoredArchive({"Part.txt", "other", "PART.TXT"}));
    auto r = RunZrpack({"extract", (dir / "a.zra").string(), "-C", (dir / "out").string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tree(dir / "out"), (std::map<std::string, Bytes>{
                                     {"Part.txt", zrtest::FromString("data of Part.txtdata of PART.TXT")},
                                     {"other", zrtest::FromString("data of other")}}));
}

TEST(Packer, HostileEntryNamesStayInsideTheTarget) {
    zrtest::TempDir dir;
    fs::create_directories(dir / "target");
    zrtest::WriteFile(dir / "archive.zra",
                      StoredArchive({"..\\evil1", "../evil2", "C:\\evil3", "c:evil4", "\\evil5", "/evil6",
                                     "a\\..\\..\\evil7", "a/../../evil8", "ok\\good.txt", "", "...\\evil9"}));
    auto r = RunZrpack({"extract", (dir / "archive.zra").string(), "-C", (dir / "target").string(), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("10 of 11 files not extracted"), std::string::npos) << r.err;
    // Only the target and the archive are in the parent; only the good file in the target.
    std::set<std::string> top;
    for (const auto& item : fs::directory_iterator(dir.Path())) top.insert(item.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"archive.zra", "target"}));
    EXPECT_EQ(Tree(dir / "target"), (std::map<std::string, Bytes>{{"ok/good.txt", zrtest::FromString("data of ok\\good.txt")}}));
    EXPECT_FALSE(fs::exists("/evil5") || fs::exists("/evil6"));
}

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
    damaged[damaged.size() / 2] ^= 0x40;
    zrtest::WriteFile(dir / "damaged.zra", damaged);
    auto r = RunZrpack({"test", (dir / "damaged.zra").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.find("Bad checksum during expansion -- data may be invalid") != std::string::npos ||
                r.err.find("Bad decode table in archive!") != std::string::npos) << r.err;

    // A failed entry leaves no file, finished or not, behind.
    r = RunZrpack({"extract", (dir / "damaged.zra").string(), "-C", (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(dir / "out"));

    Bytes header = zrtest::ReadFile(plain);
    header[0] = 'z';
    zrtest::WriteFile(dir / "header.zra", header);
    ExpectFailure(RunZrpack({"list", (dir / "header.zra").string()}), "Can't recognize compressed file header");
    ExpectFailure(RunZrpack({"test", (dir / "header.zra").string()}), "Can't recognize compressed file header");
}

TEST(Packer, StoredEntriesAreCheckedToo) {
    zrtest::TempDir dir;
    Bytes archive = StoredArchive({"a.txt"});
    archive.back() ^= 1;
    zrtest::WriteFile(dir / "a.zra", archive);
    ExpectFailure(RunZrpack({"test", (dir / "a.zra").string()}), "Bad checksum during expansion -- data may be invalid");
}

TEST(Packer, SetupJoinsStubAndArchive) {
    zrtest::TempDir dir;
    Bytes stub(1000, 0xE8);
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
    EXPECT_TRUE(std::all_of(file.begin() + 1000, file.begin() + kPayloadOffset, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(instcompress::LoadLE32(&file[kPayloadOffset]), file.size() - kPayloadOffset - 4);
    // The first entry's name follows the archive and entry headers.
    const std::string first = "Installer\\ZRInstall.exe";
    size_t name = kPayloadOffset + 4 + instcompress::kArchiveHeaderSize + instcompress::kEntryHeaderSize;
    EXPECT_EQ(std::string(file.begin() + name, file.begin() + name + first.size()), first);
    EXPECT_NE(fs::status(setup).permissions() & fs::perms::owner_exec, fs::perms::none);

    // list, test and extract read the archive inside the launcher file.
    r = RunZrpack({"list", setup});
    EXPECT_NE(r.out.find("in a launcher file"), std::string::npos) << r.out;
    EXPECT_EQ(RunZrpack({"test", setup, "--quiet"}).exitCode, 0);
    ASSERT_EQ(RunZrpack({"extract", setup, "-C", (dir / "out").string(), "--quiet"}).exitCode, 0);
    auto expected = Tree(dir / "payload");
    expected["Installer/ZRInstall.exe"] = zrtest::FromString("MZ pretend installer");
    EXPECT_EQ(Tree(dir / "out"), expected);
}

TEST(Packer, SetupRefusesAStubPast49152AndBadLaunchersAreReported) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "installer.exe", {1, 2, 3});
    zrtest::WriteFile(dir / "fits", Bytes(kPayloadOffset, 0x90));
    zrtest::WriteFile(dir / "long", Bytes(kPayloadOffset + 1, 0x90));
    auto setup = [&](const char* stub) {
        return RunZrpack({"setup", "--installer", (dir / "installer.exe").string(), "--stub", (dir / stub).string(),
                          "-o", (dir / "Setup.exe").string(), "--quiet"});
    };
    ExpectFailure(setup("long"), "49152");
    EXPECT_FALSE(fs::exists(dir / "Setup.exe"));
    ASSERT_EQ(setup("fits").exitCode, 0);

    Bytes file = zrtest::ReadFile(dir / "Setup.exe");
    instcompress::StoreLE32(&file[kPayloadOffset], static_cast<uint32_t>(file.size()));  // longer than the file
    zrtest::WriteFile(dir / "bad.exe", file);
    ExpectFailure(RunZrpack({"list", (dir / "bad.exe").string()}), "payload length");
}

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
    for (const char* command : {"create", "list", "test", "extract", "setup", "raw"}) {
        auto r = RunZrpack({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_EQ(r.out.rfind("usage: zrpack ", 0), 0u) << command << r.out;
    }
}

TEST(Packer, ProgressBarOnlyOnATerminal) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "big", ProgramBinary());
    std::string archive = (dir / "a.zra").string();
    ASSERT_EQ(RunZrpack({"create", archive, "--quiet", (dir / "big").string()}).exitCode, 0);
    auto onTerminal = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"zrpack", "test", archive};
        args.insert(args.end(), extra.begin(), extra.end());
        int master = -1;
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
    EXPECT_NE(shown.find("[1/1] big"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    EXPECT_EQ(onTerminal({"--quiet"}).find('%'), std::string::npos);
}

// zrpack.exe under wine: the same commands as the POSIX zrpack, with entry
// names in the ANSI code page (1252 in the test prefix) and Windows' own
// hostile names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::Bytes;

namespace {

const std::string kCafe = "caf\xC3\xA9.txt";   // é: byte 0xE9 in code page 1252
const std::string kOmega = "\xCE\xA9mega.txt";  // Ω: no form in code page 1252

// The path as a Windows program sees a host path (drive Z: is the root).
std::string WindowsPath(const fs::path& host) {
    std::string path = "Z:" + host.string();
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

class ZrpackExe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("WINEPREFIX", ZR_WINE_PREFIX, 1);
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    // Runs zrpack.exe; its text mode output loses its carriage returns here.
    static zrtest::ProcessResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {ZR_WINDOWS_ZRPACK};
        all.insert(all.end(), args.begin(), args.end());
        zrtest::ProcessResult r = zrtest::RunProgram(ZR_WINE, all);
        r.out = WithoutCarriageReturns(r.out);
        r.err = WithoutCarriageReturns(r.err);
        return r;
    }
    std::string At(const std::string& name) const { return WindowsPath(dir / name); }

    zrtest::TempDir dir;
};

std::map<std::string, Bytes> Tree(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[item.path().lexically_relative(root).generic_string()] = zrtest::ReadFile(item.path());
    return files;
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) names.insert(item.path().filename().string());
    return names;
}

void MakeSampleTree(const fs::path& root) {
    fs::create_directories(root / "nested" / "deeper");
    zrtest::WriteFile(root / "empty.txt", {});
    zrtest::WriteFile(root / kCafe, zrtest::FromString("accented name"));
    Bytes program = zrtest::ReadFile(ZR_WINDOWS_ZRPACK);
    program.resize(300000);
    zrtest::WriteFile(root / "nested" / "deeper" / "program.exe", program);
    zrtest::WriteFile(root / "nested" / "readme.txt", zrtest::FromString("a text that repeats, repeats, repeats"));
}

TEST_F(ZrpackExe, CreateListTestExtractRoundTripEveryMethodWithAndWithoutKey) {
    MakeSampleTree(dir / "src");
    const auto original = Tree(dir / "src");
    const std::vector<std::vector<std::string>> options = {
        {"--method", "NON"}, {"--method", "LZH"}, {"--method", "LZH", "--key", "0xCAFEF00D"}, {"--method", "LH5"},
        {"--key", "-77"}, {"--method", "LZM", "--level", "fast"}, {"--method", "LZM", "--key", "0xCAFEF00D"}};
    for (size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(i);
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "a" + to_string(i) + ".zra".
        std::string number = std::to_string(i), archive = At("a"), out = "out";
        archive += number + ".zra";
        out += number;
        std::vector<std::string> create = {"create", archive, "--quiet"};
        create.insert(create.end(), options[i].begin(), options[i].end());
        create.push_back(At("src") + "=");
        auto r = Run(create);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << "no bar when standard error is not a console";

        std::vector<std::string> key;
        auto at = std::find(options[i].begin(), options[i].end(), "--key");
        if (at != options[i].end()) key.assign(at, at + 2);
        std::vector<std::string> test = {"test", archive};
        test.insert(test.end(), key.begin(), key.end());
        r = Run(test);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("  OK  " + kCafe + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("4 entries tested, 0 failed"), std::string::npos) << r.out;

        r = Run({"list", archive});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("nested\\deeper\\program.exe"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(key.empty() ? "no     nested\\readme.txt" : "yes    nested\\readme.txt"), std::string::npos)
            << r.out;

        std::vector<std::string> extract = {"extract", archive, "-C", At(out), "--quiet"};
        extract.insert(extract.end(), key.begin(), key.end());
        r = Run(extract);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Tree(dir / out), original);
    }
    // The name is stored in code page 1252, as the launcher and installers
    // compare it; the POSIX zrpack reads the archive as bytes.
    Bytes archive = zrtest::ReadFile(dir / "a0.zra");
    Bytes ansi = zrtest::FromString("caf\xE9.txt");
    EXPECT_NE(std::search(archive.begin(), archive.end(), ansi.begin(), ansi.end()), archive.end());
    auto native = zrtest::RunProgram(ZRPACK_PATH, {"test", (dir / "a2.zra").string(), "--key", "0xCAFEF00D", "--quiet"});
    EXPECT_EQ(native.exitCode, 0) << native.err;
}

TEST_F(ZrpackExe, ANameWithoutAnExactAnsiFormIsRefusedAndNothingIsWritten) {
    fs::create_directories(dir / "src");
    zrtest::WriteFile(dir / "src" / kOmega, zrtest::FromString("omega"));
    zrtest::WriteFile(dir / "keep.zra", zrtest::FromString("an older archive"));
    auto r = Run({"create", At("keep.zra"), "--quiet", At("src")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zrpack: 'src\\" + kOmega +
                         "' cannot be an entry name (it has no exact form in the ANSI code page (1252), which entry "
                         "names use)\n");
    // Given on the command line, the name is bad usage.
    zrtest::WriteFile(dir / "plain.txt", zrtest::FromString("plain"));
    r = Run({"create", At("keep.zra"), At("plain.txt") + "=Docs\\" + kOmega});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(zrtest::ReadFile(dir / "keep.zra"), zrtest::FromString("an older archive"));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"keep.zra", "plain.txt", "src"})) << "no temporary file left";
}

TEST_F(ZrpackExe, HostileNamesStayInsideTheTarget) {
    const std::vector<std::string> hostile = {
        "..\\evil1", "C:\\evil2", "c:evil3", "\\\\?\\C:\\evil4", "\\\\.\\C:\\evil5", "\\\\server\\share\\evil6",
        "\\evil7", "a/../../evil8", "ok\\stream.txt:evil9", "ok\\file::$DATA", "NUL", "con.txt", "ok\\COM1",
        "lpt1.log", "aux .c", "trailing.", "trailing ", "ok\\dir.\\evil10"};
    std::vector<zrtest::TestEntry> entries;
    for (const auto& name : hostile) entries.push_back(zrtest::StoredEntry(name, zrtest::FromString("evil")));
    entries.push_back(zrtest::StoredEntry("ok\\good.txt", zrtest::FromString("good")));
    zrtest::WriteFile(dir / "hostile.zra", zrtest::BuildArchive(entries));
    fs::create_directories(dir / "target");

    auto r = Run({"extract", At("hostile.zra"), "-C", At("target"), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::to_string(hostile.size()) + " of " + std::to_string(hostile.size() + 1) +
                         " files not extracted"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"hostile.zra", "target"}));
    EXPECT_EQ(Tree(dir / "target"), (std::map<std::string, Bytes>{{"ok/good.txt", zrtest::FromString("good")}}));
    fs::path driveC = fs::path(ZR_WINE_PREFIX) / "drive_c";
    for (const char* evil : {"evil2", "evil3", "evil4", "evil5"}) EXPECT_FALSE(fs::exists(driveC / evil)) << evil;
}

// Wine shows a host symbolic link as a plain directory; the directory's
// final path still gives it away.
TEST_F(ZrpackExe, ExtractFollowsNoLinkInsideTheTarget) {
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "target");
    fs::create_directory_symlink(dir / "outside", dir / "target" / "linkdir");
    zrtest::WriteFile(dir / "a.zra", zrtest::BuildArchive({zrtest::StoredEntry("linkdir\\new", zrtest::FromString("x"))}));
    auto r = Run({"extract", At("a.zra"), "-C", At("target"), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not a directory (or is a symbolic link or junction)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    r = Run({"extract", At("a.zra"), "-C", At("target\\linkdir"), "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is a symbolic link or junction"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST_F(ZrpackExe, PathsLongerThan260CharactersWork) {
    fs::path deep = dir / "src";
    for (int i = 0; i < 3; ++i) deep /= std::string(100, static_cast<char>('a' + i));
    fs::create_directories(deep);
    zrtest::WriteFile(deep / "file.txt", zrtest::FromString("deep down"));
    ASSERT_GT(WindowsPath(deep / "file.txt").size(), 300u);
    auto r = Run({"create", At("long.zra"), "--quiet", "--method", "LZH", At("src") + "="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string target = At("out") + "\\" + std::string(120, 'x');
    r = Run({"extract", At("long.zra"), "-C", target, "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tree(dir / "out" / std::string(120, 'x')), Tree(dir / "src"));
}

// Messages, help texts and exit codes are those of the POSIX zrpack.
TEST_F(ZrpackExe, ExitCodesAndMessagesMatchThePosixZrpack) {
    zrtest::WriteFile(dir / "short.zra", zrtest::FromString("ZRIA"));
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--help"},
        {"frobnicate"},
        {"create", "a.zra"},
        {"create", "a.zra", "--method", "RLE", "x"},
        {"create", "a.zra", "--key", "0", "x"},
        {"list"},
        {"test", "a.zra", "--key"},
        {"setup", "-o", "Setup.exe"},
        {"create", "--help"},
        {"list", "--help"},
        {"test", "--help"},
        {"extract", "--help"},
        {"setup", "--help"},
        {"raw", "--help"},
        {"list", "short.zra"},
    };
    fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());  // relative names read the same on both
    for (const auto& args : runs) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        auto windows = Run(args);
        auto posix = zrtest::RunProgram(ZRPACK_PATH, args);
        EXPECT_EQ(windows.exitCode, posix.exitCode);
        EXPECT_EQ(windows.out, posix.out);
        EXPECT_EQ(windows.err, posix.err);
    }
    fs::current_path(cwd);
    EXPECT_EQ(Run({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Run({"list", At("short.zra")}).exitCode, 1);
    EXPECT_EQ(Run({"--help"}).exitCode, 0);
}

// The whole way an installer author takes on Windows: zrpack.exe packs the
// demo installer (with the Setup.exe beside it), and the Setup installs.
// With LZM the installer entry stays LH5 for the launcher, and the demo
// installer reads the LZM entries through the component.
TEST_F(ZrpackExe, PacksTheDemoInstallerIntoASetupThatInstallsUnderWine) {
    fs::path payload = fs::path(ZR_DEMO_PAYLOAD);
    for (const char* method : {"LH5", "LZM"}) {
        SCOPED_TRACE(method);
        auto r = Run({"setup", "--installer", WindowsPath(ZR_WINDOWS_DEMO_INSTALLER), "-o", At("Setup.exe"),
                      "--quiet", "--method", method, WindowsPath(payload) + "="});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Run({"test", At("Setup.exe"), "--quiet"}).exitCode, 0);
        auto ran = zrtest::RunProgram(ZR_WINE, {At("Setup.exe")});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        fs::remove(fs::path(ZR_WINE_PREFIX) / "drive_c" / "windows" / "ZRInstall.exe");  // the launcher leaves it
        auto installed = Tree(dir / "ZRDemo");
        installed.erase("install.log");
        EXPECT_EQ(installed, Tree(payload));
        fs::remove_all(dir / "ZRDemo");
    }
}

}  // namespace

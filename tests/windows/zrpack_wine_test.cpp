// zrpack.exe under wine: the same commands as the POSIX zrpack, with entry
// names in the ANSI code page (1252 in the test prefix) and Windows' own
// hostile names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "launcher_fixture.h"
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
    // test reports each name extract refuses, with the same reason.
    auto test = Run({"test", At("hostile.zra"), "--quiet"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(zrtest::Refusals(test.err), zrtest::Refusals(r.err));
    EXPECT_NE(test.out.find(std::to_string(hostile.size()) + " failed"), std::string::npos) << test.out;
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

// Windows takes names that differ only in the case of non-ASCII letters as
// one file, as it does ASCII ones: such entries are joined into one file,
// and an entry that needs a directory where an earlier one's file is fails
// after it, whatever the number of threads. The large first entry keeps its
// thread busy while another thread would otherwise make the directory.
TEST_F(ZrpackExe, NamesDifferingInNonAsciiCaseExtractAlikeOnEveryJobCount) {
    const std::string upperA = "\xC3\x84", lowerA = "\xC3\xA4";  // Ä ä: 0xC4 0xE4 in 1252
    const std::string upperO = "\xC3\x96.txt";                  // Ö: 0xD6 (ö 0xF6)
    const Bytes large = zrtest::Noise(24 << 20, 7);
    zrtest::WriteFile(dir / "case.zra",
                      zrtest::BuildArchive({zrtest::StoredEntry("\xC4", large),
                                            zrtest::StoredEntry("\xE4\\inner.txt", zrtest::FromString("inner")),
                                            zrtest::StoredEntry("\xD6.txt", zrtest::FromString("upper ")),
                                            zrtest::StoredEntry("\xF6.txt", zrtest::FromString("lower"))}));
    const std::map<std::string, Bytes> expected = {{upperA, large}, {upperO, zrtest::FromString("upper lower")}};
    std::optional<std::string> firstErr;
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        auto r = Run({"extract", At("case.zra"), "-C", At("out"), "-j", jobs});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "  " + upperA + "\n  " + upperO + "\n");
        EXPECT_NE(r.err.find(lowerA + "\\inner.txt"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("is not a directory"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 of 3 files not extracted"), std::string::npos) << r.err;
        EXPECT_EQ(r.err, firstErr.value_or(r.err));  // the same path: each run's files go before the next
        firstErr = r.err;
        EXPECT_EQ(Tree(dir / "out"), expected);
        fs::remove_all(dir / "out");
    }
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

// Archives the POSIX zrpack makes in a code page extract under the same
// names with zrpack.exe, and the other way.
TEST_F(ZrpackExe, NamesCrossBetweenSystemsInEveryCodePage) {
    const auto& names = zrtest::CodePageNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& c = names[i];
        std::string codePage = std::to_string(c.codePage);
        SCOPED_TRACE(c.text + " in " + codePage);
        fs::path cases = dir / ("case" + std::to_string(i));
        zrtest::MakeFile(cases / "src" / c.text);
        std::string archive = (cases / "posix.zra").string();
        auto r = zrtest::RunProgram(ZRPACK_PATH, {"create", archive, "--quiet", "--codepage", codePage,
                                                  (cases / "src").string() + "="});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"extract", WindowsPath(archive), "-C", WindowsPath(cases / "windows"), "--quiet", "--codepage", codePage});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::FileNames(cases / "windows"), std::set<std::string>{c.text});

        std::string made = (cases / "made.zra").string();
        r = Run({"create", WindowsPath(made), "--quiet", "--codepage", codePage, WindowsPath(cases / "src") + "="});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::StoredNames(made), std::set<std::string>{c.stored});
        r = zrtest::RunProgram(ZRPACK_PATH, {"extract", made, "-C", (cases / "posix").string(), "--quiet", "--codepage",
                                             codePage});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::FileNames(cases / "posix"), std::set<std::string>{c.text});
    }
}

// zrpack.exe without --codepage stores names in the system's ANSI code
// page: 1252 in the test prefix.
TEST_F(ZrpackExe, TheSystemsCodePageIsTheDefault) {
    zrtest::MakeFile(dir / "src" / kCafe);
    auto r = Run({"create", At("a.zra"), "--quiet", At("src")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = zrtest::RunProgram(ZRPACK_PATH, {"extract", (dir / "a.zra").string(), "-C", (dir / "out").string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zrtest::FileNames(dir / "out"), std::set<std::string>{"src/" + kCafe});
}

#ifdef ZR_TEST_LOCALES
// Under a Japanese locale wine's ANSI code page is 932, and zrpack.exe
// stores names in it without --codepage.
TEST_F(ZrpackExe, UnderCodePage932NamesAreStoredIn932) {
    const std::string table = "\xE8\xA1\xA8", so = "\xE3\x82\xBD";  // 表 0x95 0x5C, ソ 0x83 0x5C
    zrtest::MakeFile(dir / "src" / table / (so + ".txt"));
    const fs::path locale = fs::path(ZR_TEST_LOCALES) / "ja_JP.UTF-8";
    if (!fs::exists(locale / "LC_CTYPE")) {
        fs::create_directories(locale.parent_path());
        auto made = zrtest::RunProgram(ZR_LOCALEDEF, {"-i", "ja_JP", "-f", "UTF-8", locale.string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    ::setenv("LOCPATH", ZR_TEST_LOCALES, 1);
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    auto r = Run({"create", At("a.zra"), "--quiet", At("src") + "="});
    auto listed = Run({"list", At("a.zra")});
    ::unsetenv("LOCPATH");
    ::unsetenv("LC_ALL");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zrtest::StoredNames(dir / "a.zra"), std::set<std::string>{"\x95\x5C\\\x83\x5C.txt"});
    EXPECT_NE(listed.out.find(" " + table + "\\" + so + ".txt\n"), std::string::npos) << listed.out;
    r = zrtest::RunProgram(ZRPACK_PATH, {"extract", (dir / "a.zra").string(), "-C", (dir / "out").string(), "--quiet",
                                         "--codepage", "932"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zrtest::FileNames(dir / "out"), std::set<std::string>{table + "/" + so + ".txt"});
}
#endif

// Messages, help texts and exit codes are those of the POSIX zrpack.
TEST_F(ZrpackExe, ExitCodesAndMessagesMatchThePosixZrpack) {
    zrtest::WriteFile(dir / "short.zra", zrtest::FromString("ZRIA"));
    std::vector<std::vector<std::string>> runs = {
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
        {"create", "a.zra", "--codepage", "65001", "x"},
        {"list", "names.zra", "--codepage", "1255"},
        {"extract", "names.zra", "-C", "out", "bidi\xE2\x80\xAEtxt.exe", "c1\xC2\x9B[2J"},
        {"test", "dangling.zra", "--quiet", "--codepage", "932"},
    };
    // Names with the marks U+200E and U+200F in code page 1255, and a name
    // that is no name in code page 932 (a lead byte alone).
    zrtest::WriteFile(dir / "names.zra", zrtest::BuildArchive({zrtest::StoredEntry("a\xFD" "b\xFE" "c.txt", {1})}));
    zrtest::WriteFile(dir / "dangling.zra", zrtest::BuildArchive({zrtest::StoredEntry("dangling\x81", {2})}));
    // Each unmappable name alone in a directory, packed as found and as named.
    const auto& unmappable = zrtest::UnmappableNames();
    for (size_t i = 0; i < unmappable.size(); ++i) {
        const auto& [codePage, name] = unmappable[i];
        std::string source = "unmappable" + std::to_string(i);
        fs::create_directories(dir / source);
        zrtest::WriteFile(dir / source / name, zrtest::FromString("x"));
        runs.push_back({"create", "u.zra", "--codepage", std::to_string(codePage), source});
        runs.push_back({"create", "u.zra", "--codepage", std::to_string(codePage), source + "/" + name + "=" + name});
    }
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

// zrpack.exe writes an author's details into the launchers beside it
// exactly as the POSIX zrpack writes them into the same launchers.
TEST_F(ZrpackExe, WritesTheLauncherDetailsAsThePosixZrpackDoes) {
    zrtest::WriteFile(dir / "app.ico", zrtest::IcoFile({zrtest::BitmapIconImage(32, 9)}));
    zrtest::WriteFile(dir / "installer.exe", zrtest::FromString("installer"));
    const std::vector<std::string> details = {"--version-info", "ProductName=Caf\xC3\xA9 Tool", "--version-info",
                                              "FileVersion=4.2", "--execution-level", "highestAvailable", "--quiet"};
    fs::path launchers = fs::path(ZR_WINDOWS_ZRPACK).parent_path();
    for (const char* arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        std::vector<std::string> windowsArgs = {"setup", "--installer", At("installer.exe"), "--icon", At("app.ico"),
                                                "--arch", arch, "-o", At("windows.exe")};
        windowsArgs.insert(windowsArgs.end(), details.begin(), details.end());
        auto windows = Run(windowsArgs);
        ASSERT_EQ(windows.exitCode, 0) << windows.err;
        std::vector<std::string> posixArgs = {"setup", "--installer", (dir / "installer.exe").string(), "--icon",
                                              (dir / "app.ico").string(), "--stub",
                                              (launchers / (std::string("Setup-") + arch + ".exe")).string(), "-o",
                                              (dir / "posix.exe").string()};
        posixArgs.insert(posixArgs.end(), details.begin(), details.end());
        auto posix = zrtest::RunProgram(ZRPACK_PATH, posixArgs);
        ASSERT_EQ(posix.exitCode, 0) << posix.err;
        Bytes fromWindows = zrtest::ReadFile(dir / "windows.exe"), fromPosix = zrtest::ReadFile(dir / "posix.exe");
        ASSERT_GT(fromWindows.size(), 49152u);
        ASSERT_GT(fromPosix.size(), 49152u);
        EXPECT_TRUE(std::equal(fromWindows.begin(), fromWindows.begin() + 49152, fromPosix.begin()));
        Bytes launcher = zrtest::ReadFile(launchers / (std::string("Setup-") + arch + ".exe"));
        EXPECT_FALSE(std::equal(launcher.begin(), launcher.end(), fromPosix.begin()))
            << "the details were written";
    }
}

// The whole way an installer author takes on Windows: zrpack.exe packs the
// demo installer (with the 32-bit launcher beside it), and the Setup
// installs, from a folder whose name the ANSI code page cannot hold. The
// installer removes the data file and the run's directory. With LZM the
// installer entry stays LH5 for the launcher, and the demo installer reads
// the LZM entries through the component.
TEST_F(ZrpackExe, PacksTheDemoInstallerIntoASetupThatInstallsUnderWine) {
    fs::path payload = fs::path(ZR_DEMO_PAYLOAD);
    const std::string folder = "Пример папка";
    fs::create_directory(dir / folder);
    std::string setup = At(folder + "\\Setup.exe");
    auto runDirectories = [] {
        std::set<std::string> found;
        for (const auto& user : fs::directory_iterator(fs::path(ZR_WINE_PREFIX) / "drive_c" / "users"))
            if (fs::is_directory(user.path() / "Temp"))
                for (const auto& item : fs::directory_iterator(user.path() / "Temp"))
                    if (item.path().filename().string().rfind("ZRI", 0) == 0) found.insert(item.path().string());
        return found;
    };
    for (const char* method : {"LH5", "LZM"}) {
        SCOPED_TRACE(method);
        auto r = Run({"setup", "--installer", WindowsPath(ZR_WINDOWS_DEMO_INSTALLER), "-o", setup, "--quiet",
                      "--method", method, WindowsPath(payload) + "="});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Run({"test", setup, "--quiet"}).exitCode, 0);
        std::set<std::string> before = runDirectories();
        auto ran = zrtest::RunProgram(ZR_WINE, {setup});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        fs::remove(fs::path(ZR_WINE_PREFIX) / "drive_c" / "windows" / "ZRInstall.exe");  // the launcher leaves it
        EXPECT_EQ(runDirectories(), before);
        auto installed = Tree(dir / folder / "ZRDemo");
        installed.erase("install.log");
        EXPECT_EQ(installed, Tree(payload));
        fs::remove_all(dir / folder / "ZRDemo");
    }
}

}  // namespace

// The POSIX launcher platform: the data file, starting and waiting for the
// installer, and an installer file that nobody else can have planted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform_posix.h"
#include "setup.h"
#include "test_support.h"
#include "windows/launcher_payload.h"

namespace {

using zrtest::Bytes;
namespace fs = std::filesystem;

std::string Str(const rtl::String& s) { return std::string(s.c_str(), s.size()); }

mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

fs::path WriteScript(const fs::path& path, const std::string& body) {
    zrtest::WriteFile(path, zrtest::FromString("#!/bin/sh\n" + body + "\n"));
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, hadOld_ = true;
        value ? ::setenv("TMPDIR", value, 1) : ::unsetenv("TMPDIR");
    }
    ~ScopedTmpdir() { hadOld_ ? ::setenv("TMPDIR", old_.c_str(), 1) : ::unsetenv("TMPDIR"); }

private:
    std::string old_;
    bool hadOld_ = false;
};

// The one directory TempPath made, in parent.
fs::path RunDirectoryIn(const fs::path& parent) {
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(parent))
        if (e.is_directory() && e.path().filename().string().rfind("ZRI", 0) == 0) made.push_back(e.path());
    EXPECT_EQ(made.size(), 1u) << parent;
    return made.empty() ? fs::path() : made[0];
}

TEST(PosixPlatform, TempPathIsANewPrivateDirectoryInAnAbsoluteTmpdirOrTmp) {
    zrtest::TempDir scratch;
    std::string absolute = fs::canonical(scratch.Path()).string();
    for (auto [tmpdir, parent] : {std::pair<std::string, std::string>{absolute, absolute},
                                  {absolute + "/", absolute},
                                  {"relative", "/tmp"},
                                  {"", "/tmp"}}) {
        ScopedTmpdir scoped(tmpdir.c_str());
        setup::PosixPlatform platform("/sys"), other("/sys");
        rtl::String path, otherPath;
        ASSERT_TRUE(platform.TempPath(path));
        ASSERT_TRUE(other.TempPath(otherPath));
        EXPECT_NE(Str(path), Str(otherPath)) << "each run its own";
        fs::path made = Str(path);
        EXPECT_EQ(Str(path).back(), '/');
        EXPECT_EQ(made.parent_path().parent_path(), parent) << tmpdir;
        EXPECT_EQ(made.parent_path().filename().string().rfind("ZRI", 0), 0u);
        EXPECT_EQ(Mode(made), 0700u);
        platform.RemoveRunDirectory();
        other.RemoveRunDirectory();
        EXPECT_FALSE(fs::exists(made));
    }
}

TEST(PosixPlatform, DataFileIsNewEmptyPrivateAndPrefixed) {
    zrtest::TempDir dir;
    setup::PosixPlatform platform("/sys");
    rtl::String directory = (dir.Path().string() + "/").c_str(), first, second;
    ASSERT_TRUE(platform.CreateTempFile(directory, "ZRI", first));
    ASSERT_TRUE(platform.CreateTempFile(directory, "ZRI", second));
    EXPECT_NE(Str(first), Str(second));
    fs::path file = Str(first);
    EXPECT_EQ(file.parent_path(), dir.Path());
    EXPECT_EQ(file.filename().string().rfind("ZRI", 0), 0u);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(Mode(file), 0600u);

    rtl::String none;
    EXPECT_FALSE(platform.CreateTempFile((dir.Path().string() + "/missing/").c_str(), "ZRI", none));
}

// Starts a program and waits for it: its exit code, or -1 when it ends
// without one; the system's reason when it does not start.
int32_t StartAndWait(setup::Platform& platform, const fs::path& program, std::span<const rtl::String> parameters,
                     std::string& reason) {
    setup::ProcessHandle process = 0;
    rtl::String why;
    setup::StartResult started = platform.StartProgram(program.c_str(), parameters, 1, process, why);
    reason = Str(why);
    if (started != setup::StartResult::Started) return -2;
    int32_t exitCode = 0;
    return setup::WaitForProgram(platform, process, exitCode) ? exitCode : -1;
}

TEST(PosixPlatform, StartsWithEachParameterAsOneArgumentAndWaits) {
    zrtest::TempDir dir;
    fs::path log = dir / "args";
    fs::path program = WriteScript(dir / "with space", "sleep 0.25; printf '%s\\n' \"$@\" > '" + log.string() + "'; exit 42");
    setup::PosixPlatform platform("/sys");
    const rtl::String parameters[] = {"/SOURCE=/a b/Setup", "/DATA=/t/ZRI\"x' $y"};
    std::string reason;

    EXPECT_EQ(StartAndWait(platform, program, parameters, reason), 42);
    EXPECT_EQ(zrtest::ReadFile(log), zrtest::FromString("/SOURCE=/a b/Setup\n/DATA=/t/ZRI\"x' $y\n"))
        << "no shell reads the parameters";
}

TEST(PosixPlatform, ProgramsThatCannotRunSayWhyAndOnesEndedBySignalsHaveNoCode) {
    zrtest::TempDir dir;
    setup::PosixPlatform platform("/sys");
    std::string reason;
    EXPECT_EQ(StartAndWait(platform, dir / "missing", {}, reason), -2);
    EXPECT_EQ(reason, std::strerror(ENOENT));
    zrtest::WriteFile(dir / "not-executable", zrtest::FromString("#!/bin/sh\n"));
    EXPECT_EQ(StartAndWait(platform, dir / "not-executable", {}, reason), -2);
    EXPECT_EQ(reason, std::strerror(EACCES));
    fs::path killed = WriteScript(dir / "killed", "kill -9 $$");
    EXPECT_EQ(StartAndWait(platform, killed, {}, reason), -1);
}

// The POSIX platform with the launcher file of the test's choosing.
class PlatformWithProgram : public setup::PosixPlatform {
public:
    PlatformWithProgram(const char* systemDirectory, std::string program)
        : PosixPlatform(systemDirectory), program_(std::move(program)) {}
    bool ProgramPath(rtl::String& path) override {
        path = program_.c_str();
        return true;
    }
    rtl::String ProgramFileToRead(const rtl::String& programPath) override { return programPath; }
    void ReportError(const rtl::String& reportText) override { report = Str(reportText); }
    std::string report;

private:
    std::string program_;
};

// A file or link planted where the installer goes is never written through:
// the installer goes beside the data file instead, for its owner only.
TEST(PosixPlatform, InstallerIsNeverWrittenThroughAPlantedFile) {
    enum class Plant { SymbolicLink, HardLink, DanglingLink };
    for (Plant plant : {Plant::SymbolicLink, Plant::HardLink, Plant::DanglingLink}) {
        SCOPED_TRACE(static_cast<int>(plant));
        zrtest::TempDir dir;
        fs::create_directory(dir / "sys");
        fs::create_directory(dir / "tmp");
        fs::path victim = dir / "victim";
        zrtest::WriteFile(victim, zrtest::FromString("precious"));
        fs::path planted = dir / "sys" / "ZRInstall.exe";
        if (plant == Plant::SymbolicLink) fs::create_symlink(victim, planted);
        if (plant == Plant::HardLink) fs::create_hard_link(victim, planted);
        if (plant == Plant::DanglingLink) fs::create_symlink(dir / "created-through-link", planted);

        Bytes installer = zrtest::FromString("#!/bin/sh\nexit 3\n");
        Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
        zrtest::WriteFile(dir / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), archive));
        ScopedTmpdir scoped((dir / "tmp").c_str());
        PlatformWithProgram platform((dir / "sys").c_str(), (dir / "Setup").string());

        EXPECT_EQ(setup::RunSetup(platform), 3) << "the installer's exit code\n" << platform.report;
        EXPECT_EQ(zrtest::ReadFile(victim), zrtest::FromString("precious"));
        EXPECT_FALSE(fs::exists(dir / "created-through-link"));
        fs::path fallback = RunDirectoryIn(dir / "tmp") / "ZRInstall.exe";
        EXPECT_EQ(zrtest::ReadFile(fallback), installer);
        EXPECT_EQ(Mode(fallback), 0700u) << "executable, and for its owner only";
    }
}

// The system directory's installer is a new file, for its owner only. A file
// already there (an earlier run's, or one that a run started at the same
// time is still writing) is never truncated or written: this run takes a
// file of its own in its own directory, so two runs never share one.
TEST(PosixPlatform, InstallerInTheSystemDirectoryIsNewAndForItsOwnerOnly) {
    zrtest::TempDir dir;
    fs::create_directory(dir / "sys");
    Bytes installer = zrtest::FromString("#!/bin/sh\nexit 0\n");
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
    zrtest::WriteFile(dir / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), archive));
    ScopedTmpdir scoped(dir.Path().c_str());
    {
        PlatformWithProgram first((dir / "sys").c_str(), (dir / "Setup").string());
        EXPECT_EQ(setup::RunSetup(first), 0) << first.report;
    }
    EXPECT_EQ(zrtest::ReadFile(dir / "sys" / "ZRInstall.exe"), installer);
    EXPECT_EQ(Mode(dir / "sys" / "ZRInstall.exe"), 0700u);

    const Bytes otherRun = zrtest::FromString("another run's installer, being written");
    zrtest::WriteFile(dir / "sys" / "ZRInstall.exe", otherRun);
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename().string().rfind("ZRI", 0) == 0) fs::remove_all(e.path());
    PlatformWithProgram second((dir / "sys").c_str(), (dir / "Setup").string());
    EXPECT_EQ(setup::RunSetup(second), 0) << second.report;
    EXPECT_EQ(zrtest::ReadFile(dir / "sys" / "ZRInstall.exe"), otherRun);
    EXPECT_EQ(zrtest::ReadFile(RunDirectoryIn(dir.Path()) / "ZRInstall.exe"), installer);
}

// A temporary directory reached through a component that someone else can
// change is refused before anything is made: their symbolic link (which they
// could re-point at a directory of theirs once the run's directory exists),
// or a directory on the way whose entries they may rename.
TEST(PosixPlatform, TempPathRefusesAPathOthersCanRedirect) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs chown";
    zrtest::TempDir dir;
    const fs::path base = fs::canonical(dir.Path());
    fs::create_directory(base / "shared");
    ::chmod((base / "shared").c_str(), 01777);
    fs::create_directory(base / "home");
    fs::create_directory_symlink(base / "shared", base / "home" / "tmp");
    const struct {
        const char* what;
        fs::path tmpdir;
        void (*arrange)(const fs::path& base);
        bool refused;
    } cases[] = {
        {"our own link", base / "home" / "tmp", [](const fs::path&) {}, false},
        {"another user's link",
         base / "home" / "tmp",
         [](const fs::path& b) { ASSERT_EQ(::lchown((b / "home" / "tmp").c_str(), 65534, 65534), 0); },
         true},
        {"a directory on the way that another user owns",
         base / "home" / "tmp",
         [](const fs::path& b) { ASSERT_EQ(::chown((b / "home").c_str(), 65534, 65534), 0); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(base);
        ScopedTmpdir scoped(c.tmpdir.c_str());
        zrtest::WriteFile(base / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), {}));
        PlatformWithProgram run((base / "nosys").c_str(), (base / "Setup").string());
        setup::RunSetup(run);
        const bool refused = run.report.find("ESetupError") != std::string::npos &&
                             run.report.find("can be changed by other users") != std::string::npos;
        EXPECT_EQ(refused, c.refused) << run.report;
        if (c.refused) {
            EXPECT_TRUE(fs::is_empty(base / "shared")) << "nothing is made";
        }
        for (const auto& e : fs::directory_iterator(base / "shared")) fs::remove_all(e.path());
    }
}

// An installer the system will not run (here: no program at all; the same
// path as a noexec temporary directory) fails the run: reported with the
// system's reason, and nothing of the run is left.
TEST(PosixPlatform, InstallerThatDoesNotStartFailsTheRun) {
    zrtest::TempDir dir;
    fs::create_directory(dir / "tmp");
    Bytes archive = zrtest::BuildArchive(
        {zrtest::StoredEntry("Installer\\ZRInstall.exe", zrtest::FromString("no program, no #! line"))});
    zrtest::WriteFile(dir / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), archive));
    ScopedTmpdir scoped((dir / "tmp").c_str());
    PlatformWithProgram platform((dir / "sys").c_str(), (dir / "Setup").string());

    EXPECT_EQ(setup::RunSetup(platform), 1);
    EXPECT_NE(platform.report.find("\nCannot start the installer " + (dir / "tmp").string() + "/ZRI"), std::string::npos)
        << platform.report;
    EXPECT_NE(platform.report.find(std::strerror(ENOEXEC)), std::string::npos) << platform.report;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the run's files and directory are removed";
}

// A temporary directory whose entries someone else could rename or replace
// is refused: between the data file's creation and the installer's start,
// they could put their own installer in its place.
TEST(PosixPlatform, TempPathRefusesADirectoryOthersCanChange) {
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;  // owned by nobody (root only)
        bool otherGroup;  // its group is not ours (root only)
        bool refused;
    } cases[] = {
        {"private", 0700, false, false, false},
        {"writable by all", 0777, false, false, true},
        {"writable by all, sticky", 01777, false, false, false},
        {"writable by our own group", 0770, false, false, false},
        {"writable by another group", 0770, false, true, true},
        {"another user's, private", 0700, true, false, true},
        {"another user's, sticky", 01777, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.otherOwner || c.otherGroup) && !root) continue;  // needs chown
        zrtest::TempDir dir;
        fs::path tmp = dir / "tmp";
        fs::create_directory(tmp);
        ASSERT_EQ(::chown(tmp.c_str(), c.otherOwner ? 65534 : ::geteuid(), c.otherGroup ? 65534 : ::getegid()), 0);
        ASSERT_EQ(::chmod(tmp.c_str(), c.mode), 0);
        ScopedTmpdir scoped(tmp.c_str());
        zrtest::WriteFile(dir / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), {}));
        PlatformWithProgram run((dir / "sys").c_str(), (dir / "Setup").string());
        setup::RunSetup(run);
        bool refused = run.report.find("ESetupError") != std::string::npos &&
                       run.report.find("The temporary directory " + tmp.string() +
                                       "/ can be changed by other users; set TMPDIR to a directory of your own") !=
                           std::string::npos;
        EXPECT_EQ(refused, c.refused) << run.report;
        std::error_code ec;
        EXPECT_TRUE(fs::is_empty(tmp, ec)) << "a failed run leaves nothing behind";
    }
}

// The installer is started by its path, so a system directory whose entries
// or whose way from / someone else could change is not used: the installer
// goes into the run's own directory instead.
TEST(PosixPlatform, SystemDirectoryOthersCanChangeIsNotUsed) {
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;       // the system directory is nobody's (root only)
        bool othersLinkOnWay;  // reached through nobody's symbolic link (root only)
        bool used;
    } cases[] = {
        {"the administrator's", 0755, false, false, true},
        {"writable by all, sticky", 01777, false, false, true},
        {"writable by all", 0777, false, false, false},
        {"another user's", 0755, true, false, false},
        {"reached through another user's link", 0755, false, true, false},
    };
    const Bytes installer = zrtest::FromString("#!/bin/sh\nexit 7\n");
    const Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.otherOwner || c.othersLinkOnWay) && !root) continue;  // needs chown
        zrtest::TempDir dir;
        const fs::path base = fs::canonical(dir.Path());
        fs::create_directory(base / "tmp");
        fs::create_directory(base / "sys");
        ASSERT_EQ(::chmod((base / "sys").c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown((base / "sys").c_str(), 65534, 65534), 0);
        }
        fs::path system = base / "sys";
        if (c.othersLinkOnWay) {
            fs::create_directory_symlink(base / "sys", base / "link");
            ASSERT_EQ(::lchown((base / "link").c_str(), 65534, 65534), 0);
            system = base / "link";
        }
        zrtest::WriteFile(base / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), archive));
        ScopedTmpdir scoped((base / "tmp").c_str());
        PlatformWithProgram run(system.c_str(), (base / "Setup").string());

        EXPECT_EQ(setup::RunSetup(run), 7) << run.report;
        EXPECT_EQ(fs::exists(base / "sys" / "ZRInstall.exe"), c.used);
        EXPECT_EQ(fs::exists(RunDirectoryIn(base / "tmp") / "ZRInstall.exe"), !c.used);
    }
}

// Two runs started at the same instant, with one system directory: each
// starts its own installer, never the other's (one of them takes a file of
// its own in its run directory). The installers are large, so that writing
// one takes long enough for the other run to reach the same file.
TEST(PosixPlatform, TwoRunsAtOnceEachStartTheirOwnInstaller) {
    zrtest::TempDir dir;
    fs::create_directory(dir / "sys");
    fs::create_directory(dir / "tmp");
    const std::string padding(512 * 1024, '#');
    const int exitCodes[2] = {11, 22};
    for (int i = 0; i < 2; ++i) {
        const Bytes installer = zrtest::FromString("#!/bin/sh\nexit " + std::to_string(exitCodes[i]) + "\n" + padding);
        const Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
        zrtest::WriteFile(dir / ("Setup" + std::to_string(i)),
                          zrtest::JoinPayload(zrtest::FromString("program"), archive));
    }
    ScopedTmpdir scoped((dir / "tmp").c_str());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = ::fork();
            ASSERT_GE(runs[i], 0);
            if (runs[i] == 0) {
                ::close(gate[1]);
                char go;
                if (::read(gate[0], &go, 1) != 0) ::_exit(100);  // both start when the gate closes
                PlatformWithProgram run((dir / "sys").c_str(), (dir / ("Setup" + std::to_string(i))).string());
                ::_exit(setup::RunSetup(run));
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(runs[i], &status, 0), runs[i]);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), exitCodes[i]) << "run " << i << " started another installer";
        }
        fs::remove(dir / "sys" / "ZRInstall.exe");
        for (const auto& e : fs::directory_iterator(dir / "tmp")) fs::remove_all(e.path());
    }
}

}  // namespace

// The launcher as a whole program: the POSIX launcher run natively and
// Setup.exe run under wine go through the same scenarios, each with a
// stand-in installer that records how it was started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher_payload.h"
#include "test_support.h"

namespace {

using zrtest::Bytes;
namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(60);

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starts a program with extra environment variables (an empty value removes
// one), its standard error going to errFile.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const fs::path& errFile) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Waits for a started program; one that outlives the limit is killed and
// reported as -1.
int WaitFor(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int exitCode = -1;
    std::string report;  // what the error report showed
    bool reportHasIcon = false;
    std::string errors;  // the launcher's standard error
};

// One kind of launcher, with where it puts things and how it is run. Paths
// the launcher itself reports ("seen" paths) are mapped back to this host.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual const char* Missing() const = 0;  // why it cannot run here, or nullptr
    virtual Bytes Program() const = 0;
    virtual Bytes StandIn() const = 0;
    virtual fs::path SystemDir() const = 0;
    virtual fs::path TempDir() const = 0;
    virtual fs::path HostPath(const std::string& seen) const = 0;
    // Places the joined launcher file; returns its path as the launcher sees it.
    virtual std::string Place(const Bytes& file) = 0;
    virtual RunResult Run(const std::string& seenPath, const fs::path& standInLog, bool expectReport) = 0;
    // Windows: the installer gets one command line, and errors show in a box.
    virtual bool IsWindows() const = 0;
};

class PosixLauncher : public Launcher {
public:
    const char* Missing() const override { return nullptr; }
    Bytes Program() const override { return zrtest::ReadFile(ZR_POSIX_LAUNCHER); }
    Bytes StandIn() const override { return zrtest::ReadFile(ZR_POSIX_STANDIN); }
    fs::path SystemDir() const override { return ZR_POSIX_SYSTEM_DIR; }
    fs::path TempDir() const override { return tmp_.Path(); }
    fs::path HostPath(const std::string& seen) const override { return seen; }
    std::string Place(const Bytes& file) override {
        fs::path path = fs::canonical(dist_.Path()) / "Setup";
        zrtest::WriteFile(path, file);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    RunResult Run(const std::string& seenPath, const fs::path& standInLog, bool) override {
        fs::path errors = dist_ / "stderr";
        pid_t pid = Spawn({seenPath}, {{"TMPDIR", fs::canonical(tmp_.Path()).string()}, {"ZR_STANDIN_LOG", standInLog}},
                          errors);
        RunResult r;
        r.exitCode = WaitFor(pid);
        r.report = r.errors = ReadText(errors);
        return r;
    }
    bool IsWindows() const override { return false; }

private:
    zrtest::TempDir dist_, tmp_;
};

class WineLauncher : public Launcher {
public:
    WineLauncher() {
#ifdef ZR_WINE
        prefix_ = ZR_WINE_PREFIX;
        drive_ = prefix_ / "drive_c";
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(drive_ / "users", ec))
            if (user.path().filename() != "Public" && fs::is_directory(user.path() / "Temp")) temp_ = user.path() / "Temp";
#endif
    }
    const char* Missing() const override {
#ifdef ZR_WINE
        return temp_.empty() ? "the wine prefix has no temporary directory" : nullptr;
#else
        return "built without mingw-w64 or wine";
#endif
    }
#ifdef ZR_WINE
    Bytes Program() const override { return zrtest::ReadFile(ZR_WINDOWS_SETUP); }
    Bytes StandIn() const override { return zrtest::ReadFile(ZR_WINDOWS_STANDIN); }
#else
    Bytes Program() const override { return {}; }
    Bytes StandIn() const override { return {}; }
#endif
    fs::path SystemDir() const override { return drive_ / "windows"; }
    fs::path TempDir() const override { return temp_; }
    fs::path HostPath(const std::string& seen) const override {
        std::string rest = seen.substr(2);
        for (char& c : rest)
            if (c == '\\') c = '/';
        if (seen.rfind("C:", 0) == 0 || seen.rfind("c:", 0) == 0) return drive_.string() + rest;
        return rest;  // Z: is the host's root
    }
    std::string Place(const Bytes& file) override {
        fs::create_directories(drive_ / "zrtest");
        zrtest::WriteFile(drive_ / "zrtest" / "Setup.exe", file);
        return "C:\\zrtest\\Setup.exe";
    }
    // Without wine (no Windows build) the scenario is skipped and nothing runs.
    RunResult Run([[maybe_unused]] const std::string& seenPath, [[maybe_unused]] const fs::path& standInLog,
                  bool expectReport) override {
        fs::path errors = work_ / "stderr", box = work_ / "box.txt";
        fs::remove(box);
        pid_t closer = 0;
        if (expectReport) {
#ifdef ZR_WINE
            closer = Spawn({ZR_WINE, ZR_WINDOWS_BOX_CLOSER, WindowsPath(box), "30000"}, Environment({}), work_ / "closer");
#endif
        }
        RunResult r;
#ifdef ZR_WINE
        r.exitCode = WaitFor(Spawn({ZR_WINE, seenPath}, Environment(standInLog), errors));
#endif
        if (closer) WaitFor(closer);
        r.errors = ReadText(errors);
        std::vector<std::string> lines = Lines(ReadText(box));
        if (!lines.empty()) {
            r.reportHasIcon = lines[0] == "icon=yes";
            lines.erase(lines.begin());
        }
        for (const auto& line : lines) r.report += (r.report.empty() ? "" : "\n") + line;
        return r;
    }
    bool IsWindows() const override { return true; }

    // Environment for the launcher's runs on top of the tests' own.
    std::vector<std::pair<std::string, std::string>> extraEnvironment;
    fs::path DriveC() const { return drive_; }
    static std::string WindowsPath(const fs::path& host) {
        std::string path = "Z:" + host.string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

private:
    std::vector<std::pair<std::string, std::string>> Environment(const fs::path& standInLog) const {
        std::vector<std::pair<std::string, std::string>> env = {{"WINEPREFIX", prefix_.string()},
                {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                {"WINEDEBUG", "-all"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""},
                {"TMP", ""},
                {"TEMP", ""},
                {"ZR_STANDIN_LOG", standInLog.empty() ? "" : WindowsPath(standInLog)}};
        for (const auto& [name, value] : extraEnvironment) {
            bool replaced = false;
            for (auto& entry : env)
                if (entry.first == name) entry.second = value, replaced = true;
            if (!replaced) env.emplace_back(name, value);
        }
        return env;
    }

    fs::path prefix_, drive_, temp_;
    zrtest::TempDir work_;
};

enum class LauncherKind { Posix, Wine };

void PrintTo(LauncherKind kind, std::ostream* os) { *os << (kind == LauncherKind::Posix ? "Posix" : "Wine"); }

std::unique_ptr<Launcher> MakeLauncher(LauncherKind kind) {
    if (kind == LauncherKind::Posix) return std::make_unique<PosixLauncher>();
    return std::make_unique<WineLauncher>();
}

// What a scenario sees: the launcher, a clean system directory, the data
// files it left, and the stand-in's record.
class LauncherScenario : public ::testing::TestWithParam<LauncherKind> {
protected:
    void SetUp() override {
        launcher = MakeLauncher(GetParam());
        if (const char* why = launcher->Missing()) GTEST_SKIP() << why;
        fs::remove_all(launcher->SystemDir() / "ZRInstall.exe");
        fs::remove_all(launcher->TempDir() / "ZRInstall.exe");
        before = DataFiles();
        standIn = launcher->StandIn();
    }
    void TearDown() override {
        if (!launcher || launcher->Missing()) return;
        fs::remove_all(launcher->SystemDir() / "ZRInstall.exe");
        fs::remove_all(launcher->TempDir() / "ZRInstall.exe");
        for (const auto& f : NewDataFiles()) fs::remove_all(f);
    }

    // What the runs put in the temporary directory: data files, and on POSIX
    // the directory each run makes for its files.
    std::set<fs::path> DataFiles() const {
        std::set<fs::path> files;
        for (const auto& e : fs::directory_iterator(launcher->TempDir())) {
            std::string name = e.path().filename().string();
            if (name.rfind("ZRI", 0) == 0 && name != "ZRInstall.exe") files.insert(e.path());
        }
        return files;
    }
    std::vector<fs::path> NewDataFiles() const {
        std::vector<fs::path> created;
        for (const auto& f : DataFiles())
            if (!before.count(f)) created.push_back(f);
        return created;
    }
    // The one data file a run left, inside its own directory on POSIX.
    fs::path NewDataFile() const {
        std::vector<fs::path> created = NewDataFiles();
        if (created.size() != 1) return {};
        if (!fs::is_directory(created[0])) return created[0];
        std::vector<fs::path> inside;
        for (const auto& e : fs::directory_iterator(created[0]))
            if (e.path().filename() != "ZRInstall.exe") inside.push_back(e.path());
        return inside.size() == 1 ? inside[0] : fs::path();
    }

    RunResult Run(int32_t length, const Bytes& archive, bool expectReport) {
        seenPath = launcher->Place(zrtest::JoinPayload(launcher->Program(), length, archive));
        return launcher->Run(seenPath, log, expectReport);
    }
    // A Setup that zrpack packs from this launcher, the stand-in and a
    // readme, with further options.
    Bytes PackedSetup(const std::vector<std::string>& options) const {
        zrtest::TempDir work;
        zrtest::WriteFile(work / "launcher", launcher->Program());
        zrtest::WriteFile(work / "installer", standIn);
        zrtest::WriteFile(work / "readme.txt", zrtest::FromString("read me"));
        std::vector<std::string> args = {"setup", "--installer", (work / "installer").string(), "--stub",
                                         (work / "launcher").string(), "-o", (work / "Setup").string(), "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((work / "readme.txt").string() + "=Docs/readme.txt");
        auto r = zrtest::RunZrpack(args);
        if (r.exitCode != 0) throw std::runtime_error("zrpack setup failed: " + r.err);
        return zrtest::ReadFile(work / "Setup");
    }
    // The archive a launcher file carries.
    static Bytes PayloadOf(const Bytes& file) {
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | file.at(zrtest::kPayloadOffset + static_cast<size_t>(i));
        auto start = file.begin() + static_cast<std::ptrdiff_t>(zrtest::kPayloadOffset + 4);
        return Bytes(start, start + static_cast<std::ptrdiff_t>(length));
    }
    Bytes InstallerArchive() const {
        return zrtest::BuildArchive({zrtest::StoredEntry("Docs\\readme.txt", zrtest::FromString("read me")),
                                     zrtest::StoredEntry("Installer\\ZRInstall.exe", standIn)});
    }

    // Checks a run that started the installer from installerDir.
    void ExpectInstalledFrom(const fs::path& installerDir, const RunResult& r, const Bytes& archive) {
        EXPECT_EQ(r.exitCode, 0) << "the installer's own code is 42; the launcher's is 0\n" << r.report;
        ASSERT_TRUE(fs::exists(log)) << "the launcher ended before the installer had";
        // The stand-in's own path, then each argument (POSIX) or its command line (Windows).
        std::vector<std::string> started = Lines(ReadText(log));
        ASSERT_GE(started.size(), 2u);
        EXPECT_EQ(launcher->HostPath(started[0]), installerDir / "ZRInstall.exe");
        EXPECT_EQ(zrtest::ReadFile(installerDir / "ZRInstall.exe"), standIn);

        fs::path data = NewDataFile();
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(zrtest::ReadFile(data), archive) << "the data file holds exactly the payload's archive";
        std::string dataSeen = SeenDataPath(started);
        EXPECT_EQ(launcher->HostPath(dataSeen), data);
        ExpectParameters(started, {"/SOURCE=" + seenPath, "/DATA=" + dataSeen});
    }

    // The parameters, exactly: two arguments on POSIX; on Windows the command
    // line ends with the two switches, each in double quotes, one space apart.
    void ExpectParameters(const std::vector<std::string>& started, const std::vector<std::string>& switches) {
        if (!launcher->IsWindows()) {
            EXPECT_EQ(std::vector<std::string>(started.begin() + 1, started.end()), switches);
            return;
        }
        std::string expected = " \"" + switches[0] + "\" \"" + switches[1] + "\"";
        const std::string& commandLine = started[1];
        ASSERT_GE(commandLine.size(), expected.size()) << commandLine;
        EXPECT_EQ(commandLine.substr(commandLine.size() - expected.size()), expected);
        std::string program = commandLine.substr(0, commandLine.size() - expected.size());
        EXPECT_TRUE(program == started[0] || program == "\"" + started[0] + "\"") << commandLine;
    }
    static std::string SeenDataPath(const std::vector<std::string>& started) {
        const std::string& all = started.back();
        size_t at = all.rfind("/DATA=");
        if (at == std::string::npos) return "";
        std::string path = all.substr(at + 6);
        if (!path.empty() && path.back() == '"') path.pop_back();
        return path;
    }

    std::unique_ptr<Launcher> launcher;
    std::set<fs::path> before;
    Bytes standIn;
    zrtest::TempDir logDir;
    fs::path log = logDir / "standin.log";
    std::string seenPath;
};

TEST_P(LauncherScenario, InstallsFromTheSystemDirectoryAndWaits) {
    Bytes archive = InstallerArchive();
    RunResult r = Run(static_cast<int32_t>(archive.size()), archive, false);
    ExpectInstalledFrom(launcher->SystemDir(), r, archive);
}

TEST_P(LauncherScenario, FallsBackToTheDataFilesDirectory) {
    fs::create_directory(launcher->SystemDir() / "ZRInstall.exe");
    // On POSIX another user's file of the installer's name in the shared
    // temporary directory (an earlier run's, or planted) is no obstacle:
    // each run has a directory of its own.
    fs::path shared = launcher->TempDir() / "ZRInstall.exe";
    if (!launcher->IsWindows()) {
        zrtest::WriteFile(shared, zrtest::FromString("another user's"));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        }
    }
    Bytes archive = InstallerArchive();
    RunResult r = Run(static_cast<int32_t>(archive.size()), archive, false);
    ExpectInstalledFrom(NewDataFile().parent_path(), r, archive);
    EXPECT_TRUE(fs::is_directory(launcher->SystemDir() / "ZRInstall.exe"));
    if (!launcher->IsWindows()) {
        EXPECT_NE(NewDataFile().parent_path(), launcher->TempDir());
        EXPECT_EQ(zrtest::ReadFile(shared), zrtest::FromString("another user's"));
    }
}

// The launcher has no key: zrpack writes the installer entry unlocked, and
// the key locks the rest, which the installer reads with its own key.
TEST_P(LauncherScenario, AKeyedSetupStartsItsInstallerAndKeepsTheRestLocked) {
    zrtest::TempDir work;
    fs::path setup = work / "Setup";
    zrtest::WriteFile(setup, PackedSetup({"--key", "0x2468ACE"}));
    Bytes archive = PayloadOf(zrtest::ReadFile(setup));
    seenPath = launcher->Place(zrtest::ReadFile(setup));
    RunResult r = launcher->Run(seenPath, log, false);
    ExpectInstalledFrom(launcher->SystemDir(), r, archive);

    auto test = zrtest::RunZrpack({"test", setup.string(), "--quiet"});
    EXPECT_EQ(test.exitCode, 1);
    EXPECT_EQ(test.err, "zrpack: Docs\\readme.txt: File locked -- valid key required\n");
    EXPECT_EQ(zrtest::RunZrpack({"test", setup.string(), "--quiet", "--key", "0x2468ACE"}).exitCode, 0);
}

// Runs that end in the error report: nothing is started, and every file the
// run created goes again.
enum class ArchiveKind {
    WithInstaller,
    BadChecksum,
    DamagedStored,
    LockedWithoutKey,
    WithoutInstaller,
    EmptyInstaller,
    StoredPlusMinusPair,
    ShortenedStoredSize,
    WrappingSizes
};
enum class LengthKind { Exact, Zero, Negative, PastTheEnd };

struct FailureCase {
    const char* name;
    ArchiveKind archive;
    LengthKind length;
    const char* className;
    const char* message;
};

const FailureCase kFailures[] = {
    // 0 copies the whole launcher file, which is no archive.
    {"ZeroLength", ArchiveKind::WithInstaller, LengthKind::Zero, "EInvalidHeader",
     "Can't recognize compressed file header"},
    {"NegativeLength", ArchiveKind::WithInstaller, LengthKind::Negative, "ESetupError",
     "Damaged setup: negative payload length"},
    {"LengthPastTheEnd", ArchiveKind::WithInstaller, LengthKind::PastTheEnd, "EReadError", "Stream read error"},
    {"BadChecksum", ArchiveKind::BadChecksum, LengthKind::Exact, "EBadChecksum",
     "Bad checksum during expansion -- data may be invalid"},
    // A stored installer with one byte damaged in transit.
    {"DamagedStored", ArchiveKind::DamagedStored, LengthKind::Exact, "EBadChecksum",
     "Bad checksum during expansion -- data may be invalid"},
    // The launcher has no key: a locked entry's first decode table is bad.
    {"LockedWithoutKey", ArchiveKind::LockedWithoutKey, LengthKind::Exact, "EInvalidKey",
     "File locked -- valid key required"},
    {"NoInstallerEntry", ArchiveKind::WithoutInstaller, LengthKind::Exact, "ESetupError",
     "The setup data holds no installer (Installer\\ZRInstall.exe)"},
    {"EmptyInstallerEntry", ArchiveKind::EmptyInstaller, LengthKind::Exact, "ESetupError",
     "The setup data's installer is empty (Installer\\ZRInstall.exe)"},
    // One byte up, another down: the sum holds, the CRC does not.
    {"StoredPlusMinusPair", ArchiveKind::StoredPlusMinusPair, LengthKind::Exact, "EBadChecksum",
     "Bad checksum during expansion -- data may be invalid"},
    // A stored size lowered by 5 would drop the installer's last bytes.
    {"ShortenedStoredSize", ArchiveKind::ShortenedStoredSize, LengthKind::Exact, "EBadChecksum",
     "Bad checksum during expansion -- data may be invalid"},
    // Four skipped entries of 1 GiB each would wrap a 32-bit count to 0.
    {"WrappingSizes", ArchiveKind::WrappingSizes, LengthKind::Exact, "EBadChecksum",
     "Bad checksum during expansion -- data may be invalid"},
};

TEST_P(LauncherScenario, FailuresEndInTheErrorReport) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove(log);
        before = DataFiles();
        Bytes archive;
        if (c.archive == ArchiveKind::WithInstaller) archive = InstallerArchive();
        if (c.archive == ArchiveKind::WithoutInstaller)
            archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\Other.exe", standIn)});
        if (c.archive == ArchiveKind::BadChecksum)
            archive = zrtest::BuildArchive(
                {{"Installer\\ZRInstall.exe", standIn, static_cast<int32_t>(standIn.size()), 1, 7, 0}});
        if (c.archive == ArchiveKind::DamagedStored) {
            zrtest::TestEntry damaged = zrtest::StoredEntry("Installer\\ZRInstall.exe", standIn);
            damaged.stored[damaged.stored.size() / 2] ^= 0x20;
            archive = zrtest::BuildArchive({damaged});
        }
        if (c.archive == ArchiveKind::EmptyInstaller)
            archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", {}),
                                            zrtest::StoredEntry("Docs\\readme.txt", standIn)});
        if (c.archive == ArchiveKind::StoredPlusMinusPair) {
            zrtest::TestEntry pair = zrtest::StoredEntryWithCrc("Installer\\ZRInstall.exe", standIn);
            size_t at = 0;  // a byte that can go up, followed by one that can go down
            while (pair.stored[at] == 0xFF || pair.stored[at + 1] == 0) ++at;
            ++pair.stored[at];
            --pair.stored[at + 1];
            ASSERT_EQ(zrtest::ByteSum(pair.stored), zrtest::ByteSum(standIn));
            archive = zrtest::BuildArchive({pair});
        }
        if (c.archive == ArchiveKind::ShortenedStoredSize) {
            zrtest::TestEntry cut = zrtest::StoredEntryWithCrc("Installer\\ZRInstall.exe", standIn);
            cut.compressedSize = static_cast<int32_t>(standIn.size()) - 5;
            archive = zrtest::BuildArchive({cut});
        }
        if (c.archive == ArchiveKind::WrappingSizes) {
            zrtest::TestEntry gib = zrtest::StoredEntry("Docs\\big.bin", {});
            gib.originalSize = 1 << 30;
            zrtest::TestEntry installer = zrtest::StoredEntryWithCrc("Installer\\ZRInstall.exe", standIn);
            archive = zrtest::BuildArchive({gib, gib, gib, gib, installer}, (1 << 30) + installer.originalSize);
        }
        if (c.archive == ArchiveKind::LockedWithoutKey)
            archive = zrtest::BuildArchive(
                {{"Installer\\ZRInstall.exe", zrtest::FromString("Installer program"), 17, 1, 0, 2}});
        auto size = static_cast<int32_t>(archive.size());
        int32_t length = c.length == LengthKind::Exact        ? size
                         : c.length == LengthKind::Zero       ? 0
                         : c.length == LengthKind::Negative   ? -2
                                                              : size + 1;
        RunResult r = Run(length, archive, true);

        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.report.find(std::string("Exception ") + c.className + " in module Setup"), std::string::npos)
            << r.report;
        EXPECT_NE(r.report.find(std::string("\n") + c.message), std::string::npos) << r.report;
        EXPECT_EQ(r.reportHasIcon, launcher->IsWindows());
        EXPECT_FALSE(fs::exists(log)) << "nothing may be started";
        EXPECT_FALSE(fs::exists(launcher->SystemDir() / "ZRInstall.exe"));
        EXPECT_EQ(NewDataFiles(), std::vector<fs::path>{}) << "the run's files are left behind";
    }
}

// The POSIX launcher reads its payload from the running program's own file.
// Deleted as it starts, that file's name reads "<path> (deleted)", which
// anyone who can write the directory may create: here with an installer of
// their own.
TEST(PosixLauncherAlone, ReadsItsPayloadFromItsOwnFileNotFromItsName) {
    zrtest::TempDir dist, tmp, logs;
    fs::path setup = fs::canonical(dist.Path()) / "Setup";
    fs::path log = logs / "standin.log", plantedRan = logs / "planted-ran";
    Bytes standIn = zrtest::ReadFile(ZR_POSIX_STANDIN);
    Bytes planted = zrtest::FromString("#!/bin/sh\ntouch '" + plantedRan.string() + "'\n");
    auto setupWith = [](const Bytes& installer) {
        Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
        return zrtest::JoinPayload(zrtest::ReadFile(ZR_POSIX_LAUNCHER), static_cast<int32_t>(archive.size()), archive);
    };
    zrtest::WriteFile(setup, setupWith(standIn));
    fs::permissions(setup, fs::perms::owner_all);
    fs::path plantedSetup = setup.string() + " (deleted)";
    zrtest::WriteFile(plantedSetup, setupWith(planted));
    if (::geteuid() == 0) {  // planted by another user
        ASSERT_EQ(::chown(plantedSetup.c_str(), 65534, 65534), 0);
    }

    // Started through a descriptor of the file, which is deleted first.
    int fd = ::open(setup.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink(setup.c_str()), 0);
    std::string program = "/proc/self/fd/" + std::to_string(fd);
    std::string tmpdir = "TMPDIR=" + fs::canonical(tmp.Path()).string(), logVar = "ZR_STANDIN_LOG=" + log.string();
    char* argv[] = {const_cast<char*>(setup.c_str()), nullptr};
    char* envp[] = {tmpdir.data(), logVar.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execve(program.c_str(), argv, envp);
        ::_exit(127);
    }
    ::close(fd);
    EXPECT_EQ(WaitFor(pid), 0);
    EXPECT_FALSE(fs::exists(plantedRan)) << "the planted installer ran";
    EXPECT_TRUE(fs::exists(log)) << "the Setup's own installer did not run";
}

// A DLL planted beside Setup.exe (a downloads folder) under the name of one
// the system loads while the launcher runs, and preferred to the system's
// own: the launcher's search stays in the system directory.
TEST(WineLauncherAlone, LoadsNoDllPlantedBesideIt) {
    WineLauncher wine;
    if (const char* why = wine.Missing()) GTEST_SKIP() << why;
#ifdef ZR_WINDOWS_PLANTED_DLL
    zrtest::TempDir work;
    fs::path marker = work / "planted-dll-loaded";
    std::string seen = wine.Place(zrtest::JoinPayload(wine.Program(), 0, {}));  // ends in the error box
    fs::path planted = wine.HostPath(seen).parent_path() / "uxtheme.dll";
    fs::copy_file(ZR_WINDOWS_PLANTED_DLL, planted, fs::copy_options::overwrite_existing);
    wine.extraEnvironment = {{"WINEDLLOVERRIDES", "mscoree,mshtml=;uxtheme=n,b"},
                             {"WINEDEBUG", "-all,+loaddll"},
                             {"ZR_PLANTED_MARKER", WineLauncher::WindowsPath(marker)}};

    RunResult r = wine.Run(seen, {}, true);
    fs::remove(planted);
    for (const auto& f : fs::directory_iterator(wine.TempDir()))
        if (f.path().filename().string().rfind("ZRI", 0) == 0) fs::remove(f.path());

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(marker)) << "the planted DLL was loaded";
    // The system's DLL of that name was looked for and loaded, so the test
    // saw the lookup that a planted DLL could have won.
    EXPECT_NE(r.errors.find("system32\\\\uxtheme.dll"), std::string::npos) << r.errors;
#endif
}

// The path every launcher error takes, in a program built as the launchers
// are: the handler is told class and message, the run's files are closed by
// then (Windows removes no open file), and the exit code is 1.
TEST(LauncherFailurePath, ClosesTheRunsFilesReportsAndExits1) {
    const struct {
        const char* how;
        const char* report;
    } cases[] = {
        {"raise", "EReadError: Stream read error; files left open: 0\n"},
        {"new", "EOutOfMemory: Out of memory; files left open: 0\n"},
        {"array", "EOutOfMemory: Out of memory; files left open: 0\n"},
    };
    zrtest::TempDir work;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        zrtest::ProcessResult r = zrtest::RunProgram(ZR_FAILURE_PATH_PROBE, {(work / "file").string(), c.how});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.report);
    }
}

// Authenticode puts the signature after the payload, where neither the
// launcher nor the archive's readers look.
class SignedSetupScenario : public LauncherScenario {};

TEST_P(SignedSetupScenario, ASignedSetupVerifiesAndStartsItsInstaller) {
#if defined(ZR_OSSLSIGNCODE) && defined(ZR_OPENSSL)
    zrtest::TempDir work;
    fs::path key = work / "key.pem", cert = work / "cert.pem", setup = work / "Setup.exe",
             signedSetup = work / "Signed.exe";
    auto made = zrtest::RunProgram(
        ZR_OPENSSL, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", cert.string(),
                     "-days", "2", "-subj", "/CN=ZRInstall test signer", "-addext", "extendedKeyUsage=codeSigning"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    Bytes unsignedSetup = PackedSetup({});
    zrtest::WriteFile(setup, unsignedSetup);
    auto signing =
        zrtest::RunProgram(ZR_OSSLSIGNCODE, {"sign", "-certs", cert.string(), "-key", key.string(), "-n",
                                             "ZRInstall test", "-in", setup.string(), "-out", signedSetup.string()});
    ASSERT_EQ(signing.exitCode, 0) << signing.out << signing.err;

    Bytes signedBytes = zrtest::ReadFile(signedSetup);
    ASSERT_GT(signedBytes.size(), unsignedSetup.size());
    EXPECT_TRUE(std::equal(unsignedSetup.begin() + static_cast<std::ptrdiff_t>(zrtest::kPayloadOffset),
                           unsignedSetup.end(),
                           signedBytes.begin() + static_cast<std::ptrdiff_t>(zrtest::kPayloadOffset)))
        << "the length and the archive stay as they were";
    auto verified =
        zrtest::RunProgram(ZR_OSSLSIGNCODE, {"verify", "-CAfile", cert.string(), "-in", signedSetup.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Signature verification: ok"), std::string::npos) << verified.out;
    auto tested = zrtest::RunZrpack({"test", signedSetup.string(), "--quiet"});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;

    seenPath = launcher->Place(signedBytes);
    RunResult r = launcher->Run(seenPath, log, false);
    ExpectInstalledFrom(launcher->SystemDir(), r, PayloadOf(signedBytes));
#else
    GTEST_SKIP() << "osslsigncode or openssl not found";
#endif
}

INSTANTIATE_TEST_SUITE_P(Windows, SignedSetupScenario, ::testing::Values(LauncherKind::Wine),
                         [](const ::testing::TestParamInfo<LauncherKind>&) { return std::string("Wine"); });

INSTANTIATE_TEST_SUITE_P(Launchers, LauncherScenario, ::testing::Values(LauncherKind::Posix, LauncherKind::Wine),
                         [](const ::testing::TestParamInfo<LauncherKind>& param) {
                             return std::string(param.param == LauncherKind::Posix ? "Posix" : "Wine");
                         });

}  // namespace

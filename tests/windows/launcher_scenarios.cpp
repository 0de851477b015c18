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

#include "launcher_fixture.h"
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
    fs::path TempDir() const { return tempDir_.empty() ? DefaultTempDir() : tempDir_; }
    // The temporary directory of later runs; empty: the usual one.
    void UseTempDir(const fs::path& host) { tempDir_ = host; }
    virtual fs::path HostPath(const std::string& seen) const = 0;
    virtual std::string SeenPath(const fs::path& host) const = 0;
    // Places the joined launcher file, in a folder of that name when one is
    // given; returns its path as the launcher sees it.
    virtual std::string Place(const Bytes& file, const std::string& folder = "") = 0;
    // Starts a run without waiting for it.
    virtual pid_t Start(const std::string& seenPath, const fs::path& standInLog) = 0;
    virtual RunResult Run(const std::string& seenPath, const fs::path& standInLog, bool expectReport) = 0;
    // Windows: the installer gets one command line, and errors show in a box.
    virtual bool IsWindows() const = 0;

    // Environment for the launcher's runs on top of the tests' own.
    std::vector<std::pair<std::string, std::string>> extraEnvironment;

protected:
    virtual fs::path DefaultTempDir() const = 0;

private:
    fs::path tempDir_;
};

class PosixLauncher : public Launcher {
public:
    const char* Missing() const override { return nullptr; }
    Bytes Program() const override { return zrtest::ReadFile(ZR_POSIX_LAUNCHER); }
    Bytes StandIn() const override { return zrtest::ReadFile(ZR_POSIX_STANDIN); }
    fs::path SystemDir() const override { return ZR_POSIX_SYSTEM_DIR; }
    fs::path HostPath(const std::string& seen) const override { return seen; }
    std::string SeenPath(const fs::path& host) const override { return host.string(); }
    std::string Place(const Bytes& file, const std::string& folder = "") override {
        fs::path path = fs::canonical(dist_.Path()) / folder / "Setup";
        fs::create_directories(path.parent_path());
        zrtest::WriteFile(path, file);
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    pid_t Start(const std::string& seenPath, const fs::path& standInLog) override {
        std::vector<std::pair<std::string, std::string>> env = {{"TMPDIR", fs::canonical(TempDir()).string()},
                                                                {"ZR_STANDIN_LOG", standInLog}};
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return Spawn({seenPath}, env, dist_ / ("stderr" + std::to_string(++runs_)));
    }
    RunResult Run(const std::string& seenPath, const fs::path& standInLog, bool) override {
        RunResult r;
        r.exitCode = WaitFor(Start(seenPath, standInLog));
        r.report = r.errors = ReadText(dist_ / ("stderr" + std::to_string(runs_)));
        return r;
    }
    bool IsWindows() const override { return false; }

protected:
    fs::path DefaultTempDir() const override { return tmp_.Path(); }

private:
    zrtest::TempDir dist_, tmp_;
    int runs_ = 0;
};

// Setup-x64.exe or Setup-x86.exe under wine.
class WineLauncher : public Launcher {
public:
    explicit WineLauncher([[maybe_unused]] bool x86 = false) {
#ifdef ZR_WINE
        program_ = x86 ? ZR_WINDOWS_SETUP_X86 : ZR_WINDOWS_SETUP;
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
    Bytes Program() const override { return zrtest::ReadFile(program_); }
    Bytes StandIn() const override { return zrtest::ReadFile(ZR_WINDOWS_STANDIN); }
#else
    Bytes Program() const override { return {}; }
    Bytes StandIn() const override { return {}; }
#endif
    fs::path SystemDir() const override { return drive_ / "windows"; }
    fs::path HostPath(const std::string& seen) const override {
        std::string rest = seen.substr(2);
        for (char& c : rest)
            if (c == '\\') c = '/';
        if (seen.rfind("C:", 0) == 0 || seen.rfind("c:", 0) == 0) return drive_.string() + rest;
        return rest;  // Z: is the host's root
    }
    std::string SeenPath(const fs::path& host) const override { return WindowsPath(host); }
    std::string Place(const Bytes& file, const std::string& folder = "") override {
        fs::create_directories(drive_ / "zrtest" / folder);
        zrtest::WriteFile(drive_ / "zrtest" / folder / "Setup.exe", file);
        return "C:\\zrtest\\" + (folder.empty() ? "" : folder + "\\") + "Setup.exe";
    }
    pid_t Start([[maybe_unused]] const std::string& seenPath, [[maybe_unused]] const fs::path& standInLog) override {
#ifdef ZR_WINE
        std::vector<std::string> command = {ZR_WINE, seenPath};
        if (TempDir() != temp_) command = {ZR_WINE, ZR_WINDOWS_WITH_TEMP, WindowsPath(TempDir()), seenPath};
        return Spawn(command, Environment(standInLog), work_ / ("stderr" + std::to_string(++runs_)));
#else
        return -1;
#endif
    }
    // Without wine (no Windows build) the scenario is skipped and nothing runs.
    RunResult Run([[maybe_unused]] const std::string& seenPath, [[maybe_unused]] const fs::path& standInLog,
                  bool expectReport) override {
        fs::path box = work_ / "box.txt";
        fs::remove(box);
        pid_t closer = 0;
        if (expectReport) {
#ifdef ZR_WINE
            closer = Spawn({ZR_WINE, ZR_WINDOWS_BOX_CLOSER, WindowsPath(box), "30000"}, Environment({}), work_ / "closer");
#endif
        }
        RunResult r;
#ifdef ZR_WINE
        r.exitCode = WaitFor(Start(seenPath, standInLog));
#endif
        if (closer) WaitFor(closer);
        r.errors = ReadText(work_ / ("stderr" + std::to_string(runs_)));
        std::vector<std::string> lines = Lines(ReadText(box));
        if (!lines.empty()) {
            r.reportHasIcon = lines[0] == "icon=yes";
            lines.erase(lines.begin());
        }
        for (const auto& line : lines) r.report += (r.report.empty() ? "" : "\n") + line;
        return r;
    }
    bool IsWindows() const override { return true; }

    fs::path DriveC() const { return drive_; }
    static std::string WindowsPath(const fs::path& host) {
        std::string path = "Z:" + host.string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

protected:
    fs::path DefaultTempDir() const override { return temp_; }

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

    fs::path program_, prefix_, drive_, temp_;
    zrtest::TempDir work_;
    int runs_ = 0;
};

enum class LauncherKind { Posix, Wine, Wine32 };

std::string KindName(LauncherKind kind) {
    return kind == LauncherKind::Posix ? "Posix" : kind == LauncherKind::Wine ? "Wine" : "Wine32";
}
void PrintTo(LauncherKind kind, std::ostream* os) { *os << KindName(kind); }
std::string KindName(const ::testing::TestParamInfo<LauncherKind>& param) { return KindName(param.param); }

std::unique_ptr<Launcher> MakeLauncher(LauncherKind kind) {
    if (kind == LauncherKind::Posix) return std::make_unique<PosixLauncher>();
    return std::make_unique<WineLauncher>(kind == LauncherKind::Wine32);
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
    // Packs a Setup with a key and the method, runs it, and checks that
    // zrpack reads the other entry only with the key.
    void RunKeyedSetup(const std::string& method) {
        zrtest::TempDir work;
        fs::path setup = work / "Setup";
        zrtest::WriteFile(setup, PackedSetup({"--key", "0x2468ACE", "--method", method}));
        Bytes archive = PayloadOf(zrtest::ReadFile(setup));
        seenPath = launcher->Place(zrtest::ReadFile(setup));
        RunResult r = launcher->Run(seenPath, log, false);
        ExpectInstalledFrom(launcher->SystemDir(), r, archive);

        auto listed = zrtest::RunZrpack({"list", setup.string()});
        EXPECT_NE(listed.out.find(method + "              7"), std::string::npos) << listed.out;
        auto test = zrtest::RunZrpack({"test", setup.string(), "--quiet"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(test.err, "zrpack: Docs\\readme.txt: File locked -- valid key required\n");
        EXPECT_EQ(zrtest::RunZrpack({"test", setup.string(), "--quiet", "--key", "0x2468ACE"}).exitCode, 0);
    }

    void ExpectInstalledFrom(const fs::path& installerDir, const RunResult& r, const Bytes& archive) {
        EXPECT_EQ(r.exitCode, 42) << "Setup ends with the installer's exit code\n" << r.report;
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
    // A file of the installer's name in the shared temporary directory
    // (another Setup's, running, or planted by another user on POSIX) is no
    // obstacle: each run has a directory of its own.
    fs::path shared = launcher->TempDir() / "ZRInstall.exe";
    zrtest::WriteFile(shared, zrtest::FromString("another user's"));
    if (!launcher->IsWindows() && ::geteuid() == 0) {
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    Bytes archive = InstallerArchive();
    RunResult r = Run(static_cast<int32_t>(archive.size()), archive, false);
    ExpectInstalledFrom(NewDataFile().parent_path(), r, archive);
    EXPECT_TRUE(fs::is_directory(launcher->SystemDir() / "ZRInstall.exe"));
    EXPECT_NE(NewDataFile().parent_path(), launcher->TempDir());
    EXPECT_EQ(zrtest::ReadFile(shared), zrtest::FromString("another user's"));
}

// The launcher has no key: zrpack writes the installer entry unlocked, and
// the key locks the rest, which the installer reads with its own key.
TEST_P(LauncherScenario, AKeyedSetupStartsItsInstallerAndKeepsTheRestLocked) { RunKeyedSetup("LH5"); }

// With LZM the other entries are LZM and the installer entry LH5, which is
// all the launcher expands: it accepts the archive's ID "LZM".
TEST_P(LauncherScenario, AKeyedLZMSetupStartsItsLH5InstallerAndKeepsTheRestLocked) { RunKeyedSetup("LZM"); }

// Runs that end in the error report: nothing is started, and every file the
// run created goes again.
enum class ArchiveKind {
    WithInstaller,
    BadChecksum,
    DamagedStored,
    LockedWithoutKey,
    WithoutInstaller,
    EmptyInstaller,
    NotAProgram,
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
    // Expanded whole, but nothing the system will run; the system's reason follows.
    {"InstallerDoesNotStart", ArchiveKind::NotAProgram, LengthKind::Exact, "ESetupError",
     "Cannot start the installer "},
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
        if (c.archive == ArchiveKind::NotAProgram)
            archive = zrtest::BuildArchive(
                {zrtest::StoredEntry("Installer\\ZRInstall.exe", zrtest::FromString("no program at all"))});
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

// Folder names in scripts that the ANSI code page (1252 in the test prefix)
// lacks, with spaces. A Setup in such a folder, or run with such a temporary
// directory, hands the installer the exact paths.
const char* const kNamesInAnyScript[] = {"Пример папка", "日本語 フォルダ", "emoji 😀 dir"};

TEST_P(LauncherScenario, InstallsFromFoldersNamedInAnyScript) {
    Bytes archive = InstallerArchive();
    for (const char* folder : kNamesInAnyScript) {
        SCOPED_TRACE(folder);
        TearDown();
        fs::remove(log);
        before = DataFiles();
        seenPath = launcher->Place(zrtest::JoinPayload(launcher->Program(), archive), folder);
        RunResult r = launcher->Run(seenPath, log, false);
        ExpectInstalledFrom(launcher->SystemDir(), r, archive);
    }
}

// The installer goes beside the data file, as for a user who cannot write
// the Windows directory, so both paths are under the temporary directory.
TEST_P(LauncherScenario, InstallsWithATemporaryDirectoryNamedInAnyScript) {
    Bytes archive = InstallerArchive();
    for (const char* name : kNamesInAnyScript) {
        SCOPED_TRACE(name);
        zrtest::TempDir parent;
        fs::path temp = parent / name;
        fs::create_directory(temp);
        launcher->UseTempDir(temp);
        fs::create_directory(launcher->SystemDir() / "ZRInstall.exe");
        fs::remove(log);
        before = DataFiles();
        RunResult r = Run(static_cast<int32_t>(archive.size()), archive, false);
        ExpectInstalledFrom(NewDataFile().parent_path(), r, archive);
        EXPECT_EQ(NewDataFile().parent_path().parent_path(), temp);
        TearDown();
        launcher->UseTempDir({});
    }
}

TEST_P(LauncherScenario, EndsWithTheInstallersExitCode) {
    Bytes archive = InstallerArchive();
    seenPath = launcher->Place(zrtest::JoinPayload(launcher->Program(), archive));
    for (int code : {0, 3}) {
        launcher->extraEnvironment = {{"ZR_STANDIN_EXIT", std::to_string(code)}};
        fs::remove(log);
        EXPECT_EQ(launcher->Run(seenPath, log, false).exitCode, code);
        EXPECT_TRUE(fs::exists(log)) << "the installer ran";
    }
}

// Nested runs, and runs at the same time, each in a directory of its own: a
// standard user's runs, which cannot write the Windows directory.
TEST_P(LauncherScenario, ASetupStartedByAnotherSetupsInstallerInstalls) {
    fs::create_directory(launcher->SystemDir() / "ZRInstall.exe");
    Bytes setup = zrtest::JoinPayload(launcher->Program(), InstallerArchive());
    std::string prerequisite = launcher->Place(setup, "prerequisite");
    seenPath = launcher->Place(setup, "product");
    launcher->extraEnvironment = {{"ZR_STANDIN_NESTED", prerequisite}};
    RunResult r = launcher->Run(seenPath, log, false);

    EXPECT_EQ(r.exitCode, 42) << r.errors;
    std::vector<std::string> lines = Lines(ReadText(log));
    auto nested = std::find(lines.begin(), lines.end(), "nested exit 42");
    ASSERT_NE(nested, lines.end()) << ReadText(log);
    std::vector<std::string> inner(lines.begin(), nested), outer(nested + 1, lines.end());
    ASSERT_FALSE(inner.empty());
    ASSERT_FALSE(outer.empty());
    EXPECT_NE(ReadText(log).find("/SOURCE=" + prerequisite), std::string::npos);
    EXPECT_NE(ReadText(log).find("/SOURCE=" + seenPath), std::string::npos);
    EXPECT_NE(inner[0], outer[0]) << "each run's installer in its own directory";
    EXPECT_NE(SeenDataPath(inner), SeenDataPath(outer));
    EXPECT_EQ(NewDataFiles().size(), 2u);
}

TEST_P(LauncherScenario, TwoSetupsAtOnceBothInstall) {
    fs::create_directory(launcher->SystemDir() / "ZRInstall.exe");
    Bytes setup = zrtest::JoinPayload(launcher->Program(), InstallerArchive());
    std::string first = launcher->Place(setup, "first"), second = launcher->Place(setup, "second");
    fs::path secondLog = logDir / "second.log";
    pid_t a = launcher->Start(first, log), b = launcher->Start(second, secondLog);
    EXPECT_EQ(WaitFor(a), 42);
    EXPECT_EQ(WaitFor(b), 42);

    std::vector<std::string> one = Lines(ReadText(log)), two = Lines(ReadText(secondLog));
    ASSERT_GE(one.size(), 2u);
    ASSERT_GE(two.size(), 2u);
    EXPECT_NE(one[0], two[0]) << "each run's installer in its own directory";
    EXPECT_NE(ReadText(log).find("/SOURCE=" + first), std::string::npos);
    EXPECT_NE(ReadText(secondLog).find("/SOURCE=" + second), std::string::npos);
    EXPECT_EQ(NewDataFiles().size(), 2u);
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
    EXPECT_EQ(WaitFor(pid), 42) << "the stand-in's exit code";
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

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(marker)) << "the planted DLL was loaded";
    // The system's DLL of that name was looked for and loaded, so the test
    // saw the lookup that a planted DLL could have won.
    EXPECT_NE(r.errors.find("system32\\\\uxtheme.dll"), std::string::npos) << r.errors;
#endif
}

// Wine hands the host only the low 8 bits of an exit code: a stand-in that
// runs the Setup as a prerequisite reads all of it.
TEST(WineLauncherAlone, EndsWithAnInstallerExitCodeOf3010) {
    WineLauncher wine;
    if (const char* why = wine.Missing()) GTEST_SKIP() << why;
    zrtest::TempDir logs;
    fs::path log = logs / "standin.log";
    Bytes setup = zrtest::JoinPayload(
        wine.Program(), zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", wine.StandIn())}));
    std::string prerequisite = wine.Place(setup, "prerequisite"), product = wine.Place(setup, "product");
    wine.extraEnvironment = {{"ZR_STANDIN_EXIT", "3010"}, {"ZR_STANDIN_NESTED", prerequisite}};
    RunResult r = wine.Run(product, log, false);
    fs::remove(wine.SystemDir() / "ZRInstall.exe");

    EXPECT_NE(ReadText(log).find("nested exit 3010\n"), std::string::npos) << ReadText(log);
    EXPECT_EQ(r.exitCode, 3010 & 0xFF);
}

// A DLL lying in the temporary directory is not loaded by an installer that
// loads a DLL of that name: the installer starts from the run's own
// directory, not from the temporary directory itself.
TEST(WineLauncherAlone, InstallerLoadsNoDllPlantedInTheTemporaryDirectory) {
    WineLauncher wine;
    if (const char* why = wine.Missing()) GTEST_SKIP() << why;
#ifdef ZR_WINDOWS_PLANTED_DLL
    zrtest::TempDir work;
    fs::path marker = work / "planted-dll-loaded", log = work / "standin.log";
    fs::path planted = wine.TempDir() / "uxtheme.dll";
    fs::copy_file(ZR_WINDOWS_PLANTED_DLL, planted, fs::copy_options::overwrite_existing);
    fs::create_directory(wine.SystemDir() / "ZRInstall.exe");  // a standard user's run
    std::set<fs::path> before;
    for (const auto& f : fs::directory_iterator(wine.TempDir())) before.insert(f.path());
    wine.extraEnvironment = {{"WINEDLLOVERRIDES", "mscoree,mshtml=;uxtheme=n,b"},
                             {"ZR_STANDIN_LOAD", "uxtheme.dll"},
                             {"ZR_PLANTED_MARKER", WineLauncher::WindowsPath(marker)}};
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", wine.StandIn())});

    RunResult r = wine.Run(wine.Place(zrtest::JoinPayload(wine.Program(), archive)), log, false);
    fs::remove(planted);
    fs::remove(wine.SystemDir() / "ZRInstall.exe");
    for (const auto& f : fs::directory_iterator(wine.TempDir()))
        if (!before.count(f.path())) fs::remove_all(f.path());

    EXPECT_EQ(r.exitCode, 42);
    EXPECT_TRUE(fs::exists(log)) << "the installer did not run";
    EXPECT_FALSE(fs::exists(marker)) << "the installer loaded the planted DLL";
#endif
}

// The launcher's run on the Windows platform under a temporary directory
// whose path is longer than MAX_PATH: the data file, the installer beside
// it and, after a failure, their removal.
TEST(WineLauncherAlone, RunsUnderATemporaryDirectoryPastMaxPath) {
    WineLauncher wine;
    if (const char* why = wine.Missing()) GTEST_SKIP() << why;
#ifdef ZR_WINDOWS_PLATFORM_PROBE
    zrtest::TempDir work;
    fs::path temp = work / "Temp Пример";
    while (WineLauncher::WindowsPath(temp).size() <= 300) temp /= "a long directory name 0123456789";
    fs::create_directories(temp);
    Bytes installer = zrtest::FromString("MZ installer");
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
    fs::path setup = work / "Setup.exe";
    std::string windowsDir = WineLauncher::WindowsPath(work / "no Windows directory");
    ::setenv("WINEPREFIX", ZR_WINE_PREFIX, 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    ::unsetenv("DISPLAY");
    auto runProbe = [&] {
        return zrtest::RunProgram(ZR_WINE, {ZR_WINDOWS_WITH_TEMP, WineLauncher::WindowsPath(temp),
                                            WineLauncher::WindowsPath(ZR_WINDOWS_PLATFORM_PROBE),
                                            WineLauncher::WindowsPath(setup), windowsDir});
    };

    zrtest::WriteFile(setup, zrtest::JoinPayload(zrtest::FromString("program"), archive));
    zrtest::ProcessResult r = runProbe();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> started = Lines(r.out);
    ASSERT_EQ(started.size(), 3u) << r.out;
    fs::path installerFile = wine.HostPath(started[0]);
    EXPECT_EQ(installerFile.parent_path().parent_path(), temp) << "beside the data file, in the run's directory";
    EXPECT_EQ(zrtest::ReadFile(installerFile), installer);
    EXPECT_EQ(started[1], "/SOURCE=" + WineLauncher::WindowsPath(setup));
    ASSERT_EQ(started[2].rfind("/DATA=", 0), 0u);
    EXPECT_EQ(zrtest::ReadFile(wine.HostPath(started[2].substr(6))), archive);
    fs::remove_all(installerFile.parent_path());

    zrtest::WriteFile(setup, zrtest::JoinPayload(zrtest::FromString("program"), 0, archive));  // no archive
    r = runProbe();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("report: Exception EInvalidHeader"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(temp)) << "the failed run's files and directory are removed";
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
        {"nested", "EReadError: Stream read error; files left open: 0\n"},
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
// launcher nor the archive's readers look; it covers the rewritten resources.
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
    // A Setup with the author's icon and version details, as they ship it.
    zrtest::WriteFile(work / "app.ico", zrtest::IcoFile({zrtest::BitmapIconImage(32, 3)}));
    Bytes unsignedSetup = PackedSetup({"--icon", (work / "app.ico").string(), "--version-info", "ProductName=Signed",
                                       "--version-info", "FileVersion=3.1"});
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

#ifdef ZR_WINE
// An installer author's icon, version details and execution level, read
// back through the calls Explorer and the loader use; and a Setup without
// them carries the launcher's own.
class LauncherDetailsScenario : public LauncherScenario {
protected:
    void SetUp() override {
        LauncherScenario::SetUp();
        if (IsSkipped()) return;
        ::setenv("WINEPREFIX", ZR_WINE_PREFIX, 1);
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    // What the probe reads from the placed Setup, without carriage returns.
    std::string Probe() const {
        zrtest::ProcessResult r = zrtest::RunProgram(ZR_WINE, {ZR_WINDOWS_RESOURCE_PROBE, seenPath});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::erase(r.out, '\r');
        return r.out;
    }
    static std::string Manifest(const std::string& level) {
        std::string text = ReadText(ZR_LAUNCHER_MANIFEST);
        const std::string built = "level=\"asInvoker\"";
        size_t at = text.find(built);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, built.size(), "level=\"" + level + "\"");
        return text;
    }
};

TEST_P(LauncherDetailsScenario, ASetupWithoutDetailsCarriesTheLaunchersOwn) {
    seenPath = launcher->Place(PackedSetup({}));
    const std::string version = ZR_VERSION;
    EXPECT_EQ(Probe(), "fixed=" + version + ".0/" + version + ".0\n"
                       "ProductName=ZRInstall\nProductVersion=" + version + "\nFileVersion=" + version + "\n"
                       "CompanyName=ZRInstall\nFileDescription=ZRInstall Setup launcher\n"
                       "icons=0 extracted=no\nmanifest:\n" + Manifest("asInvoker"));
}

TEST_P(LauncherDetailsScenario, TheAuthorsDetailsReadBackAndTheSetupStillInstalls) {
    zrtest::TempDir work;
    fs::path icon = work / "app.ico", setupFile = work / "Setup.exe";
    zrtest::WriteFile(icon, zrtest::IcoFile({zrtest::BitmapIconImage(16, 1), zrtest::PngIconImage(32, 2)}));
    Bytes setup = PackedSetup({"--icon", icon.string(), "--execution-level", "highestAvailable",
                               "--version-info", "ProductName=\xCE\xA9mega Tool",  // Ω
                               "--version-info", "ProductVersion=2.5", "--version-info", "FileVersion=2.5.1.7 beta",
                               "--version-info", "CompanyName=P\xC3\xA9lda Kft.",  // é
                               "--version-info", "LegalCopyright=\xC2\xA9 2026 P\xC3\xA9lda"});
    seenPath = launcher->Place(setup);
    EXPECT_EQ(Probe(), "fixed=2.5.1.7/2.5.0.0\n"
                       "ProductName=\xCE\xA9mega Tool\nProductVersion=2.5\nFileVersion=2.5.1.7 beta\n"
                       "CompanyName=P\xC3\xA9lda Kft.\nLegalCopyright=\xC2\xA9 2026 P\xC3\xA9lda\n"
                       "icons=1 extracted=yes\nmanifest:\n" + Manifest("highestAvailable"));

    RunResult r = launcher->Run(seenPath, log, false);
    ExpectInstalledFrom(launcher->SystemDir(), r, PayloadOf(setup));
    zrtest::WriteFile(setupFile, setup);
    auto tested = zrtest::RunZrpack({"test", setupFile.string(), "--quiet"});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
}

// A Setup whose manifest asks for the administrator still carries it whole.
TEST_P(LauncherDetailsScenario, RequireAdministratorReachesTheManifest) {
    seenPath = launcher->Place(PackedSetup({"--execution-level", "requireAdministrator"}));
    std::string probed = Probe();
    EXPECT_NE(probed.find("manifest:\n" + Manifest("requireAdministrator")), std::string::npos) << probed;
    EXPECT_NE(probed.find("ProductName=ZRInstall\n"), std::string::npos) << "the version details stay";
}

INSTANTIATE_TEST_SUITE_P(Windows, LauncherDetailsScenario, ::testing::Values(LauncherKind::Wine, LauncherKind::Wine32),
                         [](const auto& param) { return KindName(param); });
#endif

INSTANTIATE_TEST_SUITE_P(Windows, SignedSetupScenario, ::testing::Values(LauncherKind::Wine, LauncherKind::Wine32),
                         [](const auto& param) { return KindName(param); });

INSTANTIATE_TEST_SUITE_P(Launchers, LauncherScenario,
                         ::testing::Values(LauncherKind::Posix, LauncherKind::Wine, LauncherKind::Wine32),
                         [](const auto& param) { return KindName(param); });

}  // namespace

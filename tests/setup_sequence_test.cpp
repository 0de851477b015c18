// The launcher's main sequence, RunAndWait and its path rules against a fake
// platform. Files are real (in a temporary directory); the fake answers the
// system's queries, records every call in order and plays the installer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_directory.h"
#include "errors.h"
#include "setup.h"
#include "test_support.h"
#include "windows/launcher_payload.h"

namespace {

using zrtest::Bytes;
namespace fs = std::filesystem;

std::string Str(const rtl::String& s) { return std::string(s.c_str(), s.size()); }

class FakePlatform : public setup::Platform {
public:
    // What the fake answers.
    const char* delimiters = "/";
    std::string programPath, tempPath, systemDirectory;
    bool programPathOk = true, tempPathOk = true, tempFileOk = true, systemDirectoryOk = true;
    setup::StartResult startResult = setup::StartResult::Started;
    bool exitCodeOk = true;
    int runningSlices = 0;  // slices that time out before the installer ends
    int32_t installerExitCode = 0;
    bool keepRemovedFiles = false;  // to look at what a failed run had written
    // Put in the data file's place by name once the payload is copied.
    mutable std::string replacementDataFile;

    // What it saw.
    std::vector<std::string> calls;
    std::vector<std::string> started;   // file, then each parameter
    Bytes installerAtStart, dataAtStart;
    std::vector<std::string> reports;

    const char* DirectoryDelimiters() const override {
        // Asked again only after the copy, for the fallback directory.
        if (!replacementDataFile.empty() && fs::exists(dataPath()) && fs::file_size(dataPath()) > 0) {
            fs::rename(replacementDataFile, dataPath());
            replacementDataFile.clear();
        }
        return delimiters;
    }
    bool ProgramPath(rtl::String& path) override {
        calls.push_back("ProgramPath");
        if (programPathOk) path = programPath.c_str();
        return programPathOk;
    }
    bool TempPath(rtl::String& directory) override {
        calls.push_back("TempPath");
        if (tempPathOk) directory = tempPath.c_str();
        return tempPathOk;
    }
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override {
        calls.push_back("CreateTempFile " + Str(directory) + " " + prefix);
        if (!tempFileOk) return false;
        std::string name = Str(directory) + prefix + "1A.TMP";
        zrtest::WriteFile(name, {});
        fileName = name.c_str();
        return true;
    }
    bool WindowsDirectory(rtl::String& directory) override {
        calls.push_back("WindowsDirectory");
        if (systemDirectoryOk) directory = systemDirectory.c_str();
        return systemDirectoryOk;
    }
    void RemoveRunDirectory() override { calls.push_back("RemoveRunDirectory"); }
    void RemoveFile(const rtl::String& fileName) override {
        calls.push_back("RemoveFile " + Str(fileName));
        if (!keepRemovedFiles) fs::remove(Str(fileName));
    }
    setup::StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                                    uint16_t showCommand, setup::ProcessHandle& process, rtl::String& reason) override {
        calls.push_back("StartProgram show=" + std::to_string(showCommand));
        started = {Str(fileName)};
        for (const auto& p : parameters) started.push_back(Str(p));
        if (fs::exists(Str(fileName))) installerAtStart = zrtest::ReadFile(Str(fileName));
        if (fs::exists(dataPath())) dataAtStart = zrtest::ReadFile(dataPath());
        process = 77;
        if (startResult == setup::StartResult::Failed) reason = "Access is denied";
        return startResult;
    }
    bool WaitTimedOut(setup::ProcessHandle process, uint32_t milliseconds) override {
        calls.push_back("Wait " + std::to_string(process) + " " + std::to_string(milliseconds));
        return runningSlices-- > 0;
    }
    void PeekMessages() override { calls.push_back("PeekMessages"); }
    bool ExitCode(setup::ProcessHandle process, int32_t& exitCode) override {
        calls.push_back("ExitCode " + std::to_string(process));
        exitCode = installerExitCode;
        return exitCodeOk;
    }
    void Terminate(setup::ProcessHandle process) override { calls.push_back("Terminate " + std::to_string(process)); }
    void ReportError(const rtl::String& reportText) override { reports.push_back(Str(reportText)); }

    std::string dataPath() const { return tempPath + "ZRI1A.TMP"; }
    bool Called(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

const Bytes kInstaller = zrtest::FromString("MZ stand-in installer program");

Bytes InstallerArchive() {
    return zrtest::BuildArchive({zrtest::StoredEntry("Docs\\readme.txt", zrtest::FromString("read me")),
                                 zrtest::StoredEntry("INSTALLER\\zrinstall.EXE", kInstaller)});
}

// A launcher file, a temporary directory and a system directory on disk,
// with the fake pointing at them.
class LauncherRun : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directory(dir / "tmp");
        fs::create_directory(dir / "sys");
        fs::create_directory(dir / "dist");
        fake.programPath = (dir / "dist" / "Setup.exe").string();
        fake.tempPath = (dir / "tmp").string() + "/";
        fake.systemDirectory = (dir / "sys").string();
    }

    void WriteLauncher(const Bytes& bytes) { zrtest::WriteFile(fake.programPath, bytes); }
    void WriteLauncher(int32_t length, const Bytes& archive) {
        WriteLauncher(zrtest::JoinPayload(zrtest::FromString("launcher program"), length, archive));
    }
    int Run() { return setup::RunSetup(fake); }

    std::string SystemInstaller() const { return (dir / "sys" / "ZRInstall.exe").string(); }
    std::string TempInstaller() const { return (dir / "tmp" / "ZRInstall.exe").string(); }

    zrtest::TempDir dir;
    FakePlatform fake;
};

TEST_F(LauncherRun, ExpandsStartsAndWaitsInOrder) {
    Bytes archive = InstallerArchive();
    WriteLauncher(static_cast<int32_t>(archive.size()), archive);
    fake.runningSlices = 3;
    fake.installerExitCode = 42;

    EXPECT_EQ(Run(), 42) << "Setup ends with the installer's exit code";

    std::vector<std::string> expected = {"ProgramPath", "TempPath", "CreateTempFile " + fake.tempPath + " ZRI",
                                         "WindowsDirectory", "StartProgram show=1"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {"Wait 77 100", "PeekMessages"});
    expected.insert(expected.end(), {"Wait 77 100", "ExitCode 77", "Terminate 77"});
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(fake.started, (std::vector<std::string>{SystemInstaller(), "/SOURCE=" + fake.programPath,
                                                      "/DATA=" + fake.dataPath()}));
    EXPECT_EQ(fake.installerAtStart, kInstaller);
    EXPECT_EQ(fake.dataAtStart, archive) << "the data file holds exactly the payload's archive";
    EXPECT_TRUE(fake.reports.empty());
    // Both files stay for the installer.
    EXPECT_EQ(zrtest::ReadFile(fake.dataPath()), archive);
    EXPECT_EQ(zrtest::ReadFile(SystemInstaller()), kInstaller);
}

TEST_F(LauncherRun, BytesAfterThePayloadAreIgnored) {
    Bytes archive = InstallerArchive();
    Bytes launcher = zrtest::JoinPayload(zrtest::FromString("program"), archive);
    launcher.insert(launcher.end(), {'t', 'a', 'i', 'l'});
    WriteLauncher(launcher);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake.dataAtStart, archive);
}

TEST_F(LauncherRun, FallsBackToTheDataFilesDirectory) {
    // A directory of that name makes the file impossible to create there.
    fs::create_directory(SystemInstaller());
    Bytes archive = InstallerArchive();
    WriteLauncher(static_cast<int32_t>(archive.size()), archive);

    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(fake.started.size(), 3u);
    EXPECT_EQ(fake.started[0], TempInstaller());
    EXPECT_EQ(fake.started[1], "/SOURCE=" + fake.programPath);
    EXPECT_EQ(fake.started[2], "/DATA=" + fake.dataPath());
    EXPECT_EQ(fake.installerAtStart, kInstaller);
}

// Deployment tools see a failed install or "reboot required" (3010); only
// an exit code that cannot be read is the launcher's own failure, which
// leaves the files to the installer that has run.
TEST_F(LauncherRun, EndsWithTheInstallersExitCode) {
    Bytes archive = InstallerArchive();
    WriteLauncher(static_cast<int32_t>(archive.size()), archive);
    for (int32_t code : {0, 3, 3010}) {
        fake.installerExitCode = code;
        EXPECT_EQ(Run(), code);
    }
    EXPECT_TRUE(fake.reports.empty());
    fake.exitCodeOk = false;
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports[0], "Exception ESetupError in module Setup.exe.\nThe installer ended without an exit code");
    EXPECT_FALSE(fake.Called("RemoveFile"));
    EXPECT_FALSE(fake.Called("RemoveRunDirectory")) << "the installer's now";
    EXPECT_TRUE(fs::exists(fake.dataPath()));
}

// A declined elevation prompt is the user's answer, not an error: no report,
// the run's files go, and Setup ends with a code of its own.
TEST_F(LauncherRun, DeclinedStartEndsQuietlyWithItsOwnCode) {
    Bytes archive = InstallerArchive();
    WriteLauncher(static_cast<int32_t>(archive.size()), archive);
    fake.startResult = setup::StartResult::Declined;
    EXPECT_EQ(Run(), setup::kExitDeclined);
    EXPECT_TRUE(fake.reports.empty());
    EXPECT_FALSE(fake.Called("Wait"));
    EXPECT_FALSE(fs::exists(fake.dataPath()));
    EXPECT_FALSE(fs::exists(SystemInstaller()));
    EXPECT_TRUE(fake.Called("RemoveRunDirectory"));
}

// Failures that end the run through the error report, before anything starts.
struct FailureCase {
    const char* name;
    void (*arrange)(LauncherRun& run, FakePlatform& fake);
    std::string expectedReport;  // {dir} stands for the test's directory, {tmp} for the temporary one
    enum Created { Nothing, DataFile, DataAndInstaller } created;  // what the failure removes again
    bool startTried = false;
};

class LauncherFailure : public LauncherRun, public ::testing::WithParamInterface<FailureCase> {
protected:
    std::string Placed(std::string text) const {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{dir}", dir.Path().string()},
                                  {"{tmp}", fake.tempPath}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
        }
        return text;
    }
};

TEST_P(LauncherFailure, ReportsRemovesTheRunsFilesAndEndsWith1) {
    const FailureCase& c = GetParam();
    c.arrange(*this, fake);

    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(fake.reports.size(), 1u);
    EXPECT_EQ(fake.reports[0], Placed(c.expectedReport));
    EXPECT_EQ(fake.Called("StartProgram"), c.startTried);
    EXPECT_FALSE(fake.Called("Wait"));
    // Exactly the files this run created go, whatever failed.
    std::vector<std::string> removed, expected;
    for (const auto& call : fake.calls)
        if (call.rfind("RemoveFile ", 0) == 0) removed.push_back(call.substr(11));
    if (c.created == FailureCase::DataAndInstaller) expected.push_back(SystemInstaller());
    if (c.created != FailureCase::Nothing) expected.push_back(fake.dataPath());
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(fake.Called("RemoveRunDirectory"));
    EXPECT_FALSE(fs::exists(fake.dataPath()));
    if (c.created == FailureCase::DataAndInstaller) {
        EXPECT_FALSE(fs::exists(SystemInstaller()));
    }
}

const Bytes kDamaged = zrtest::FromString("Installer program");

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherFailure,
    ::testing::Values(
        FailureCase{"OwnPathUnknown", [](LauncherRun&, FakePlatform& f) { f.programPathOk = false; },
                    "Exception ESetupError.\nCannot find the program's own file", FailureCase::Nothing},
        FailureCase{"TempPathUnknown",
                    [](LauncherRun& r, FakePlatform& f) {
                        r.WriteLauncher(0, {});
                        f.tempPathOk = false;
                    },
                    "Exception ESetupError in module Setup.exe.\nCannot find the temporary directory",
                    FailureCase::Nothing},
        FailureCase{"TempFileNotCreated",
                    [](LauncherRun& r, FakePlatform& f) {
                        r.WriteLauncher(0, {});
                        f.tempFileOk = false;
                    },
                    "Exception ESetupError in module Setup.exe.\nCannot create a temporary file in {tmp}",
                    FailureCase::Nothing},
        FailureCase{"WindowsDirectoryUnknown",
                    [](LauncherRun& r, FakePlatform& f) {
                        r.WriteLauncher(0, {});
                        f.systemDirectoryOk = false;
                    },
                    "Exception ESetupError in module Setup.exe.\nCannot find the Windows directory",
                    FailureCase::DataFile},
        FailureCase{"OwnFileMissing", [](LauncherRun&, FakePlatform& f) { f.programPath += ".gone"; },
                    "Exception EFOpenError in module Setup.exe.gone.\nCannot open file {dir}/dist/Setup.exe.gone",
                    FailureCase::DataFile},
        FailureCase{"NegativeLength", [](LauncherRun& r, FakePlatform&) { r.WriteLauncher(-5, InstallerArchive()); },
                    "Exception ESetupError in module Setup.exe.\nDamaged setup: negative payload length",
                    FailureCase::DataFile},
        FailureCase{"LengthPastTheEnd",
                    [](LauncherRun& r, FakePlatform&) {
                        Bytes archive = InstallerArchive();
                        r.WriteLauncher(static_cast<int32_t>(archive.size()) + 1, archive);
                    },
                    "Exception EReadError in module Setup.exe.\nStream read error", FailureCase::DataFile},
        // A length of 0 copies the whole launcher file, which is no archive.
        FailureCase{"ZeroLength", [](LauncherRun& r, FakePlatform&) { r.WriteLauncher(0, InstallerArchive()); },
                    "Exception EInvalidHeader in module Setup.exe.\nCan't recognize compressed file header",
                    FailureCase::DataAndInstaller},
        // Nothing to read at the offset: the length stays 0 and the whole
        // file is copied; too short for an archive header, it holds no entry.
        FailureCase{"LauncherEndsBeforeThePayload",
                    [](LauncherRun& r, FakePlatform&) { r.WriteLauncher(zrtest::FromString("short program")); },
                    "Exception ESetupError in module Setup.exe.\n"
                    "The setup data holds no installer (Installer\\ZRInstall.exe)",
                    FailureCase::DataAndInstaller},
        FailureCase{"BadChecksum",
                    [](LauncherRun& r, FakePlatform&) {
                        zrtest::TestEntry e{"Installer\\ZRInstall.exe", kDamaged, 17, 1, 12345, 0};
                        Bytes archive = zrtest::BuildArchive({e});
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                    },
                    "Exception EBadChecksum in module Setup.exe.\nBad checksum during expansion -- data may be invalid",
                    FailureCase::DataAndInstaller},
        FailureCase{"LockedWithoutKey",
                    [](LauncherRun& r, FakePlatform&) {
                        zrtest::TestEntry e{"Installer\\ZRInstall.exe", kDamaged, 17, 1, 0, 2};
                        Bytes archive = zrtest::BuildArchive({e});
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                    },
                    "Exception EInvalidKey in module Setup.exe.\nFile locked -- valid key required",
                    FailureCase::DataAndInstaller},
        FailureCase{"NoInstallerEntry",
                    [](LauncherRun& r, FakePlatform&) {
                        Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\Other.exe", kInstaller)});
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                    },
                    "Exception ESetupError in module Setup.exe.\n"
                    "The setup data holds no installer (Installer\\ZRInstall.exe)",
                    FailureCase::DataAndInstaller},
        // An empty entry is walked only before the archive's total is reached.
        FailureCase{"EmptyInstallerEntry",
                    [](LauncherRun& r, FakePlatform&) {
                        Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", {}),
                                                              zrtest::StoredEntry("Docs\\readme.txt", kInstaller)});
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                    },
                    "Exception ESetupError in module Setup.exe.\n"
                    "The setup data's installer is empty (Installer\\ZRInstall.exe)",
                    FailureCase::DataAndInstaller},
        FailureCase{"InstallerCreatedNowhere",
                    [](LauncherRun& r, FakePlatform& f) {
                        Bytes archive = InstallerArchive();
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                        fs::create_directory(f.systemDirectory + "/ZRInstall.exe");
                        fs::create_directory(f.tempPath + "ZRInstall.exe");
                    },
                    "Exception EFCreateError in module Setup.exe.\nCannot create file {tmp}ZRInstall.exe",
                    FailureCase::DataFile},
        // Not a program, blocked, or a file system that runs nothing.
        FailureCase{"InstallerDoesNotStart",
                    [](LauncherRun& r, FakePlatform& f) {
                        Bytes archive = InstallerArchive();
                        r.WriteLauncher(static_cast<int32_t>(archive.size()), archive);
                        f.startResult = setup::StartResult::Failed;
                    },
                    "Exception ESetupError in module Setup.exe.\n"
                    "Cannot start the installer {dir}/sys/ZRInstall.exe: Access is denied",
                    FailureCase::DataAndInstaller, true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(LauncherRun, NegativeLengthCopiesNothing) {
    WriteLauncher(-1, InstallerArchive());
    fake.keepRemovedFiles = true;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(zrtest::ReadFile(fake.dataPath()).empty());
}

TEST_F(LauncherRun, FailedExpansionInTheFallbackDirectoryRemovesThatFile) {
    fs::create_directory(SystemInstaller());
    WriteLauncher(0, InstallerArchive());
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(fake.Called("RemoveFile " + TempInstaller()));
    EXPECT_FALSE(fs::exists(TempInstaller()));
    EXPECT_TRUE(fs::is_directory(SystemInstaller())) << "only files this run created are removed";
}

// Someone who can write the temporary directory replaces the data file after
// the copy: the expansion still reads the file this run created.
TEST_F(LauncherRun, ExpandsFromTheDataFileItCreatedNotFromItsName) {
    fs::create_directory(SystemInstaller());  // the fallback asks the platform once more
    Bytes archive = InstallerArchive();
    WriteLauncher(static_cast<int32_t>(archive.size()), archive);
    fake.replacementDataFile = (dir / "planted").string();
    zrtest::WriteFile(
        fake.replacementDataFile,
        zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", zrtest::FromString("planted"))}));

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(fake.replacementDataFile.empty()) << "the data file was not replaced";
    EXPECT_EQ(fake.installerAtStart, kInstaller);
}

// WaitForProgram on its own.
struct WaitCase {
    const char* name;
    bool exitCodeOk;
    int runningSlices;
    std::vector<std::string> calls;
};

class WaitForProgramTable : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitForProgramTable, ResultAndCalls) {
    const WaitCase& c = GetParam();
    FakePlatform fake;
    fake.exitCodeOk = c.exitCodeOk;
    fake.runningSlices = c.runningSlices;
    fake.installerExitCode = -9;  // any 32 bits are an exit code on Windows
    int32_t exitCode = 0;
    EXPECT_EQ(setup::WaitForProgram(fake, 77, exitCode), c.exitCodeOk);
    if (c.exitCodeOk) {
        EXPECT_EQ(exitCode, -9);
    }
    EXPECT_EQ(fake.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaitForProgramTable,
    ::testing::Values(
        WaitCase{"EndsAtOnce", true, 0, {"Wait 77 100", "ExitCode 77", "Terminate 77"}},
        WaitCase{"PeeksOncePerTimedOutSlice", true, 2,
                 {"Wait 77 100", "PeekMessages", "Wait 77 100", "PeekMessages", "Wait 77 100", "ExitCode 77",
                  "Terminate 77"}},
        WaitCase{"ExitCodeUnreadable", false, 0, {"Wait 77 100", "ExitCode 77", "Terminate 77"}}),
    [](const ::testing::TestParamInfo<WaitCase>& param) { return std::string(param.param.name); });

TEST(SetupParameters, QuotesEachSwitchAndSeparatesWithOneSpace) {
    const rtl::String parameters[] = {"/SOURCE=C:\\Dist\\Setup.exe", "/DATA=C:\\Temp\\ZRI1A.TMP"};
    EXPECT_EQ(Str(setup::ParameterText(parameters)), R"("/SOURCE=C:\Dist\Setup.exe" "/DATA=C:\Temp\ZRI1A.TMP")");
}

TEST(SetupPaths, WindowsDirectoryEndsWithOneSeparator) {
    FakePlatform fake;
    fake.delimiters = "\\:";
    for (auto [reported, expected] : {std::pair<const char*, const char*>{"C:\\", "C:\\"},
                                      {"C:\\WINDOWS", "C:\\WINDOWS\\"},
                                      {"D:\\Win\\", "D:\\Win\\"}}) {
        fake.systemDirectory = reported;
        EXPECT_EQ(Str(setup::WindowsDirectory(fake)), expected);
    }
    fake.delimiters = "/";
    fake.systemDirectory = "/usr/local/libexec";
    EXPECT_EQ(Str(setup::WindowsDirectory(fake)), "/usr/local/libexec/");
    fake.systemDirectory = "";
    EXPECT_THROW(setup::WindowsDirectory(fake), setup::ESetupError) << "an empty answer is no directory";
}

TEST(SetupPaths, DirectoryPartEndsAtTheLastDelimiter) {
    FakePlatform fake;
    fake.delimiters = "\\:";
    for (auto [path, expected] : {std::pair<const char*, const char*>{"C:\\Temp\\ZRI1A.TMP", "C:\\Temp\\"},
                                  {"C:ZRI1A.TMP", "C:"},
                                  {"ZRI1A.TMP", ""},
                                  {"\\\\server\\share\\x", "\\\\server\\share\\"}}) {
        EXPECT_EQ(Str(setup::DirectoryPart(fake, path)), expected) << path;
    }
}

TEST(SetupPaths, TempDataFileNameUsesThePrefixInTheTemporaryDirectory) {
    zrtest::TempDir dir;
    FakePlatform fake;
    fake.tempPath = dir.Path().string() + "/";
    EXPECT_EQ(Str(setup::TempDataFileName(fake)), fake.dataPath());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"TempPath", "CreateTempFile " + fake.tempPath + " ZRI"}));
    EXPECT_TRUE(fs::exists(fake.dataPath()));
}

}  // namespace

// ---- Single-byte damage to an installer entry as zrpack writes it ----

// zrpack test's verdict through the library calls it is built on: every
// listed entry passes its tests from exactly its stored bytes, and the walk
// reaches the total. The expanded bytes of all entries, or nothing.
std::optional<Bytes> ZrpackTestView(const Bytes& archive) {
    rtl::TMemoryStream stream(archive.data(), static_cast<int64_t>(archive.size()));
    instcompress::TZRInstCompress engine(nullptr);
    rtl::TMemoryStream expanded;
    try {
        auto directory = instcompress::ReadArchiveDirectory(engine, stream);
        if (!directory.Complete) return std::nullopt;
        for (const auto& entry : directory.Entries) {
            const int64_t before = expanded.Size();
            if (instcompress::ExpandListedEntry(engine, stream, directory, entry, expanded) !=
                    entry.Header.CompressedSize ||
                expanded.Size() - before != entry.Header.OriginalSize)
                return std::nullopt;
        }
    } catch (const rtl::Exception&) {
        return std::nullopt;
    }
    return Bytes(expanded.Memory(), expanded.Memory() + expanded.Size());
}

class FlipSweep : public LauncherRun, public ::testing::WithParamInterface<const char*> {};

// Every byte of the entry (header, name, stored data) XORed with a few
// values: no flip passes zrpack test or starts an installer with bytes other
// than the installer's own. Flips that change nothing in the expanded bytes
// do pass, for the CRC of those bytes has nothing to see: the marker turned
// off (the entry then reads as one written before the CRC), a lock flag
// that still means the same, a name's letters (the launcher then finds no
// installer, or the same one in another letter case), and in a compressed
// stream bits that the output never depends on (a block size past the last
// symbol, padding bits, an LZH distance to a copy of the same bytes).
TEST_P(FlipSweep, NoDamagedInstallerPassesOrStarts) {
    const Bytes installer = zrtest::MixedData(1200, 41);
    zrtest::WriteFile(dir / "installer", installer);
    const fs::path packed = dir / "packed.zra";
    ASSERT_EQ(zrtest::RunZrpack({"create", packed.string(), "--method", GetParam(), "--quiet",
                                 (dir / "installer").string() + "=Installer/ZRInstall.exe"})
                  .exitCode,
              0);
    const Bytes archive = zrtest::ReadFile(packed);
    const size_t entryStart = instcompress::kArchiveHeaderSize;
    ASSERT_EQ(ZrpackTestView(archive), installer);
    size_t runs = 0, intactStarts = 0;
    for (size_t at = entryStart; at < archive.size(); ++at) {
        for (uint8_t x : {uint8_t{0x01}, uint8_t{0x10}, uint8_t{0xFF}}) {
            Bytes flipped = archive;
            flipped[at] ^= x;
            const std::string what = "byte " + std::to_string(at) + " ^ " + std::to_string(x);
            const auto tested = ZrpackTestView(flipped);
            if (tested) {
                EXPECT_EQ(*tested, installer) << what << " passes zrpack test";
            }
            // The command itself, now and then, agrees.
            if (at % 199 == 0 && x == 0xFF) {
                zrtest::WriteFile(dir / "flipped.zra", flipped);
                EXPECT_EQ(zrtest::RunZrpack({"test", (dir / "flipped.zra").string(), "--quiet"}).exitCode,
                          tested ? 0 : 1)
                    << what;
            }
            fake.started.clear();
            WriteLauncher(static_cast<int32_t>(flipped.size()), flipped);
            Run();
            ++runs;
            if (!fake.started.empty()) {
                EXPECT_EQ(fake.installerAtStart, installer) << what << " starts a different installer";
                ++intactStarts;
                fs::remove(SystemInstaller());
                fs::remove(fake.dataPath());
            }
        }
    }
    EXPECT_EQ(runs, 3 * (archive.size() - entryStart));
    // The launcher did run to the end where the installer stayed whole, and
    // refused far more than it started.
    EXPECT_GT(intactStarts, 0u);
    EXPECT_LT(intactStarts * 4, runs);
}

INSTANTIATE_TEST_SUITE_P(Methods, FlipSweep, ::testing::Values("LH5", "LZH", "NON"),
                         [](const auto& param) { return std::string(param.param); });

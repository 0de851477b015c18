// The POSIX launcher platform: the data file, starting and waiting for the
// installer, and an installer file that nobody else can have planted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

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

TEST(PosixPlatform, TempPathIsAnAbsoluteTmpdirOrTmp) {
    setup::PosixPlatform platform("/sys");
    for (auto [tmpdir, expected] : {std::pair<const char*, const char*>{"/var/scratch", "/var/scratch/"},
                                    {"/var/scratch/", "/var/scratch/"},
                                    {"relative", "/tmp/"},
                                    {"", "/tmp/"},
                                    {nullptr, "/tmp/"}}) {
        ScopedTmpdir scoped(tmpdir);
        rtl::String path;
        ASSERT_TRUE(platform.TempPath(path));
        EXPECT_EQ(Str(path), expected) << (tmpdir ? tmpdir : "(unset)");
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

TEST(PosixPlatform, StartsWithEachParameterAsOneArgumentAndWaits) {
    zrtest::TempDir dir;
    fs::path log = dir / "args";
    fs::path program = WriteScript(dir / "with space", "sleep 0.25; printf '%s\\n' \"$@\" > '" + log.string() + "'; exit 42");
    setup::PosixPlatform platform("/sys");
    const rtl::String parameters[] = {"/SOURCE=/a b/Setup", "/DATA=/t/ZRI\"x' $y"};

    EXPECT_EQ(setup::RunAndWait(platform, program.c_str(), parameters, 1, true), 42);
    EXPECT_EQ(zrtest::ReadFile(log), zrtest::FromString("/SOURCE=/a b/Setup\n/DATA=/t/ZRI\"x' $y\n"))
        << "no shell reads the parameters";
}

TEST(PosixPlatform, ProgramsThatCannotRunOrEndWithoutACodeGiveMinusOne) {
    zrtest::TempDir dir;
    setup::PosixPlatform platform("/sys");
    EXPECT_EQ(setup::RunAndWait(platform, (dir / "missing").c_str(), {}, 1, true), -1);
    zrtest::WriteFile(dir / "not-executable", zrtest::FromString("#!/bin/sh\n"));
    EXPECT_EQ(setup::RunAndWait(platform, (dir / "not-executable").c_str(), {}, 1, true), -1);
    fs::path killed = WriteScript(dir / "killed", "kill -9 $$");
    EXPECT_EQ(setup::RunAndWait(platform, killed.c_str(), {}, 1, true), -1);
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

        EXPECT_EQ(setup::RunSetup(platform), 0) << platform.report;
        EXPECT_EQ(zrtest::ReadFile(victim), zrtest::FromString("precious"));
        EXPECT_FALSE(fs::exists(dir / "created-through-link"));
        fs::path fallback = dir / "tmp" / "ZRInstall.exe";
        EXPECT_EQ(zrtest::ReadFile(fallback), installer);
        EXPECT_EQ(Mode(fallback), 0700u) << "executable, and for its owner only";
    }
}

TEST(PosixPlatform, InstallerInTheSystemDirectoryIsForItsOwnerOnly) {
    zrtest::TempDir dir;
    fs::create_directory(dir / "sys");
    // An earlier run's file, open to all, is replaced by a private one.
    zrtest::WriteFile(dir / "sys" / "ZRInstall.exe", zrtest::FromString("old installer, longer than the new"));
    fs::permissions(dir / "sys" / "ZRInstall.exe", fs::perms::all);
    Bytes installer = zrtest::FromString("#!/bin/sh\nexit 0\n");
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", installer)});
    zrtest::WriteFile(dir / "Setup", zrtest::JoinPayload(zrtest::FromString("program"), archive));
    ScopedTmpdir scoped(dir.Path().c_str());
    PlatformWithProgram platform((dir / "sys").c_str(), (dir / "Setup").string());

    EXPECT_EQ(setup::RunSetup(platform), 0) << platform.report;
    EXPECT_EQ(zrtest::ReadFile(dir / "sys" / "ZRInstall.exe"), installer);
    EXPECT_EQ(Mode(dir / "sys" / "ZRInstall.exe"), 0700u);
}

}  // namespace

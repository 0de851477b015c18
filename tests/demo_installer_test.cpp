// The demo installer as the launcher starts it: the two switches, an archive
// in the data file, files installed beside the Setup.
#include <gtest/gtest.h>

#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::FromString;

TEST(DemoInstaller, InstallsEveryEntryButItsOwnAndKeepsInsideItsTarget) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "data.zra",
                      zrtest::BuildArchive({zrtest::StoredEntry("Installer\\ZRInstall.exe", FromString("MZ")),
                                            zrtest::StoredEntry("ReadMe.txt", FromString("read me")),
                                            zrtest::StoredEntry("..\\escape.txt", FromString("evil")),
                                            zrtest::StoredEntry("Docs\\Guide.txt", FromString("guide"))}));
    auto r = zrtest::RunProgram(ZR_DEMO_INSTALLER_PATH, {"/SOURCE=" + (dir / "Setup.exe").string(),
                                                         "/DATA=" + (dir / "data.zra").string()});
    EXPECT_EQ(r.exitCode, 1);  // the hostile entry is refused
    fs::path target = dir / "ZRDemo";
    EXPECT_EQ(zrtest::ReadFile(target / "ReadMe.txt"), FromString("read me"));
    EXPECT_EQ(zrtest::ReadFile(target / "Docs" / "Guide.txt"), FromString("guide"));
    EXPECT_FALSE(fs::exists(target / "Installer"));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "data.zra"));  // the data file is the installer's to remove
    std::string log;
    for (uint8_t b : zrtest::ReadFile(target / "install.log")) log += static_cast<char>(b);
    EXPECT_NE(log.find("installed ReadMe.txt (7 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("FAILED ..\\escape.txt"), std::string::npos) << log;
    EXPECT_EQ(r.out, log);

    EXPECT_EQ(zrtest::RunProgram(ZR_DEMO_INSTALLER_PATH, {"/DATA=x"}).exitCode, 2);
}

// The whole way on POSIX: zrpack packs the demo installer with --method LZM,
// the launcher expands the installer (kept in LH5) and the installer reads
// every LZM entry through the component.
TEST(DemoInstaller, AnLZMSetupInstallsThroughTheNativeLauncher) {
    zrtest::TempDir dir;
    const zrtest::Bytes guide = zrtest::HeaderText(30000, 2), data = zrtest::ProgramBinary(100000, 3);
    fs::create_directories(dir / "payload" / "Docs");
    zrtest::WriteFile(dir / "payload" / "Docs" / "Guide.txt", guide);
    zrtest::WriteFile(dir / "payload" / "Data.bin", data);
    auto packed = zrtest::RunZrpack({"setup", "--installer", ZR_DEMO_INSTALLER_PATH, "--stub", ZR_POSIX_SETUP, "-o",
                                     (dir / "setup").string(), "--method", "LZM", (dir / "payload").string() + "="});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_NE(packed.out.find("LH5"), std::string::npos) << packed.out;  // the installer entry
    EXPECT_NE(packed.out.find("LZM"), std::string::npos) << packed.out;
    EXPECT_EQ(zrtest::RunZrpack({"test", (dir / "setup").string(), "--quiet"}).exitCode, 0);

    auto ran = zrtest::RunProgram((dir / "setup").string(), {});
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_EQ(zrtest::ReadFile(dir / "ZRDemo" / "Docs" / "Guide.txt"), guide);
    EXPECT_EQ(zrtest::ReadFile(dir / "ZRDemo" / "Data.bin"), data);
}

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

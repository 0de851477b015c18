// Damaged input that the walk and the codecs take quietly, and where the
// tools that read whole archives must refuse it with a message and exit
// code 1.
#include <gtest/gtest.h>

#include "archive_format.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::Bytes;
using zrtest::RunZrpack;

namespace {

const Bytes kFirst = zrtest::FromString("first entry, intact");
const Bytes kSecond = zrtest::FromString("second entry, lost");

// An archive whose walk stops before TotalSize: cut right after its first
// entry, or with a second entry whose stored size is negative.
Bytes DamagedArchive(bool negativeSize) {
    zrtest::TestEntry first = zrtest::StoredEntry("first.txt", kFirst);
    zrtest::TestEntry second = zrtest::StoredEntry("second.txt", kSecond);
    Bytes whole = zrtest::BuildArchive({first, second});
    if (!negativeSize) return Bytes(whole.begin(), whole.end() - 25 - 10 - static_cast<long>(kSecond.size()));
    second.compressedSize = -2;  // -1 would mean "the size of stored"
    return zrtest::BuildArchive({first, second});
}

}  // namespace

TEST(HostileInput, ZrpackRefusesArchivesThatEndBeforeTheirTotalSize) {
    const std::string kMessage = "the archive is damaged or cut short";
    for (bool negativeSize : {false, true}) {
        SCOPED_TRACE(negativeSize ? "negative stored size" : "cut after the first entry");
        zrtest::TempDir dir;
        std::string archive = (dir / "damaged.zra").string();
        zrtest::WriteFile(archive, DamagedArchive(negativeSize));

        for (const char* command : {"list", "test"}) {
            auto r = RunZrpack({command, archive});
            EXPECT_EQ(r.exitCode, 1) << command;
            EXPECT_NE(r.err.find(kMessage), std::string::npos) << command << ": " << r.err;
        }
        // What can be extracted is, and the run still fails.
        auto r = RunZrpack({"extract", archive, "-C", (dir / "out").string(), "--quiet"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(kMessage), std::string::npos) << r.err;
        EXPECT_EQ(zrtest::ReadFile(dir / "out" / "first.txt"), kFirst);
        EXPECT_FALSE(fs::exists(dir / "out" / "second.txt"));
    }
}

TEST(HostileInput, DemoInstallerInstallsNothingFromCutSetupData) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "data.zra", DamagedArchive(false));
    auto r = zrtest::RunProgram(ZR_DEMO_INSTALLER_PATH, {"/SOURCE=" + (dir / "Setup.exe").string(),
                                                         "/DATA=" + (dir / "data.zra").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("the setup data is damaged or cut short"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "ZRDemo" / "first.txt"));
}

// Only a damaged entry header has a negative expanded size: the decoders
// produce nothing for it, as for 0, and the checksum test then judges it.
TEST(HostileInput, NegativeExpandedSizeProducesNothing) {
    const Bytes stream = {0xE6, 0x80, 0x00, 0x01, 0x00, 0x00, 0x06, 0x10, 0x00};
    for (uint8_t method : {instcompress::kMethodLZH, instcompress::kMethodLH5}) {
        SCOPED_TRACE(instcompress::kMethodIDs[method]);
        for (int32_t size : {-1, -65536, INT32_MIN}) {
            zrtest::CodecResult r = zrtest::Expand(method, stream, size);
            EXPECT_TRUE(r.output.empty());
            EXPECT_EQ(r.checksum, 0u);
        }
    }
}

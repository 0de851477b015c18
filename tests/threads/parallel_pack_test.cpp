// zrpack's threads: the archive is the same for every job count.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "test_support.h"

namespace {

using zrtest::Bytes;

TEST(ParallelPack, EveryJobCountWritesTheSameBytes) {
    zrtest::TempDir dir;
    // More entries than the threads have in flight; two past the size kept
    // in memory and encoded in segments, empty ones (moved before the last),
    // one that does not get smaller (stored unless locked: its segments are
    // abandoned midway).
    const auto payload = dir / "payload";
    std::filesystem::create_directories(payload / "sub");
    zrtest::WriteFile(payload / "program", zrtest::ProgramBinary(1536 * 1024, 1));
    for (uint32_t i = 0; i < 24; ++i)
        zrtest::WriteFile(payload / "sub" / ("text" + std::to_string(i)), zrtest::HeaderText(3000 + 997 * i, i));
    zrtest::WriteFile(payload / "noise", zrtest::Noise(1100000, 5));
    zrtest::WriteFile(payload / "empty", {});
    zrtest::WriteFile(payload / "zz_empty", {});
    zrtest::WriteFile(dir / "installer", zrtest::FromString("an installer"));
    // LZM entries need the handler on every thread's engine; in a Setup the
    // installer entry stays LH5. A name in code page 932 whose second byte
    // is the separator's byte.
    const std::string japanese = "\xE8\xA1\xA8.txt";  // U+8868
    const std::vector<std::vector<std::string>> commands = {
        {"create", "OUT", payload.string()},
        {"create", "OUT", "--method", "LZH", "--key", "9", payload.string()},
        {"setup", "-o", "OUT", "--installer", (dir / "installer").string(), "--stub", ZR_POSIX_SETUP, "--key", "9",
         payload.string() + "="},
        {"setup", "-o", "OUT", "--installer", (dir / "installer").string(), "--stub", ZR_POSIX_SETUP, "--method",
         "LZM", "--level", "fast", "--codepage", "932", payload.string() + "=",
         (payload / "sub" / "text3").string() + "=" + japanese},
    };
    for (const auto& command : commands) {
        std::string shown;
        for (const auto& arg : command) shown += arg + " ";
        SCOPED_TRACE(shown);
        std::map<std::string, Bytes> outputs;
        for (std::string jobs : {"1", "2", "8"}) {
            std::string out = (dir / ("out" + jobs)).string();
            std::vector<std::string> args = command;
            std::replace(args.begin(), args.end(), std::string("OUT"), out);
            args.insert(args.end(), {"--quiet", "-j", jobs});
            auto r = zrtest::RunZrpack(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            outputs[jobs] = zrtest::ReadFile(out);
        }
        EXPECT_EQ(outputs["2"], outputs["1"]);
        EXPECT_EQ(outputs["8"], outputs["1"]);
        // Every entry's CRC and sum checked, the name read back as written.
        auto r = zrtest::RunZrpack({"test", (dir / "out8").string(), "--key", "9", "--codepage",
                                    std::find(command.begin(), command.end(), "932") != command.end() ? "932" : "1252"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
}

TEST(ParallelPack, MoreEntriesInScratchFilesThanTheWindowHolds) {
    // Two jobs keep at most 16 entries in scratch files (those past 1 MiB):
    // twenty of them must pass through, and come out as with one job.
    // Zeros keep the encoding quick.
    zrtest::TempDir dir;
    const auto payload = dir / "payload";
    std::filesystem::create_directories(payload);
    for (uint8_t i = 0; i < 20; ++i) {
        Bytes data((1 << 20) + 1 + i, 0);
        data[0] = i;
        zrtest::WriteFile(payload / ("big" + std::to_string(i)), data);
    }
    std::map<std::string, Bytes> outputs;
    for (std::string jobs : {"1", "2"}) {
        const std::string out = (dir / ("out" + jobs)).string();
        auto r = zrtest::RunZrpack({"create", out, payload.string(), "--quiet", "-j", jobs});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        outputs[jobs] = zrtest::ReadFile(out);
    }
    EXPECT_EQ(outputs["2"], outputs["1"]);
    auto r = zrtest::RunZrpack({"test", (dir / "out2").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace

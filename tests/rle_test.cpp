#include <gtest/gtest.h>

#include "test_support.h"

using zrtest::Bytes;

namespace {

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RLECase {
    const char* what;
    Bytes stored;
    Bytes expanded;
};

TEST(RLEExpand, UnitsExpandAsDocumented) {
    const RLECase cases[] = {
        {"empty", {}, {}},
        {"run after literal", {65, 148, 5}, Repeat(65, 5)},
        {"run then escape run", {65, 148, 5, 148, 3}, Cat(Repeat(65, 5), Repeat(148, 2))},
        {"escaped escape then run", {148, 0, 148, 3}, Repeat(148, 3)},
        {"run at start repeats 0", {148, 5}, Repeat(0, 4)},
        {"count 1 adds nothing", {65, 148, 1}, {65}},
        {"longest run", {65, 148, 255}, Repeat(65, 255)},
        {"escape cut at end", {65, 148}, {65, 148}},
        {"escaped escape", {148, 0}, {148}},
        {"lone escape", {148}, {148}},
        {"plain literals", {1, 2, 3, 0}, {1, 2, 3, 0}},
    };
    for (const auto& c : cases) {
        auto r = zrtest::Expand(instcompress::kMethodRLE, c.stored, 0);
        EXPECT_EQ(r.output, c.expanded) << c.what;
        EXPECT_EQ(r.checksum, zrtest::ByteSum(c.expanded)) << c.what;
    }
}

TEST(RLEExpand, ZrpackRawReproducesTheExamples) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "in", {65, 148, 5, 148, 3});
    auto r = zrtest::RunZrpack({"raw", "expand", "--method", "RLE", (dir / "in").string(), (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zrtest::ReadFile(dir / "out"), Cat(Repeat(65, 5), Repeat(148, 2)));
}

TEST(RLEExpand, CompressingIsRefused) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "in", {1, 2, 3});
    auto r = zrtest::RunZrpack({"raw", "compress", "--method", "RLE", (dir / "in").string(), (dir / "out").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("RLE compression disabled in this build"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // Nothing half-written stays behind: the input is the only file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace

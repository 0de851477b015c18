/*
 * Checks RLE expansion in four ways. A table of small stored streams is checked against its
 * expected output and byte sum. A long random stream is expanded whole, cut near the 8192-byte
 * chunk edges, and under a key, each time compared with ExpandUnits, a plain unit-by-unit reading.
 * A progress handler that asks to stop on its second call must end expansion at the first chunk's
 * edge, locked or not. The command-line tool must expand an example in raw mode and must refuse
 * RLE compression without leaving an output file.
 */
#include <gtest/gtest.h>

#include "test_support.h"

using zrtest::Bytes;

namespace {

using zrtest::Cat;
using zrtest::Repeat;

// One example: its name for failure messages, the stored bytes, and what they expand to.
struct RLECase {
    const char* what;
    Bytes stored;
    Bytes expanded;
};

TEST(RLEExpand, UnitsExpandAsDocumented) {
    // The escape byte is 148 and last starts at 0. So {65, 148, 5} gives 65 then four more 65s. In
    // {65, 148, 5, 148, 3} the byte before the second unit counts as 148, so two 148s follow.
    const RLECase cases[] = {
        {"empty", {}, {}},
        {"run after literal", {65, 148, 5}, Repeat(65, 5)},
        {"run then escape run", {65, 148, 5, 148, 3}, Cat({Repeat(65, 5), Repeat(148, 2)})},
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

// The units read one by one, as a check on the expander's bulk paths.
Bytes ExpandUnits(const Bytes& stored) {
    Bytes out;
    uint8_t last = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        const uint8_t b = stored[i];
        if (b != 148) {
            out.push_back(b);
        } else {
            // A count missing at the end reads as 0, so a lone final escape stands for itself.
            const uint8_t count = i + 1 < stored.size() ? stored[++i] : 0;
            if (count == 0) out.push_back(148);
            // Count n adds n - 1 copies: 1 adds nothing, and 255 adds 254 after the literal.
            for (int n = 1; n < count; ++n) out.push_back(last);
        }
        // last takes the unit's first byte, which is 148 for an escape unit, so a run right after
        // a run repeats 148.
        last = b;
    }
    return out;
}

TEST(RLEExpand, UnitsAcrossChunksMatchTheUnitByUnitReading) {
    // Units of every kind at random, so that escapes and counts fall on
    // both sides of the 8192-byte chunk edges; some stretches are long.
    Bytes stored;
    zrtest::Lcg rng(7);
    while (stored.size() < 40000) {
        // Draws escapes with any count (0 included), escaped escapes, runs of up to 2999 copies of
        // a byte below 148, and single random bytes, which may themselves be 148.
        switch (rng.Next() % 4) {
            case 0: stored.insert(stored.end(), {148, static_cast<uint8_t>(rng.Next())}); break;
            case 1: stored.push_back(148); stored.push_back(0); break;
            case 2: {
                const auto literal = static_cast<uint8_t>(rng.Next() % 148);
                stored.insert(stored.end(), rng.Next() % 3000, literal);
                break;
            }
            default: stored.push_back(static_cast<uint8_t>(rng.Next())); break;
        }
    }
    const Bytes expected = ExpandUnits(stored);
    // Cuts land just before, on and past chunk edges. Each part's expected output is its own
    // unit-by-unit reading, since a cut may split an escape from its count.
    for (size_t cut : {stored.size(), size_t{8191}, size_t{8192}, size_t{16385}}) {
        const Bytes part(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
        auto r = zrtest::Expand(instcompress::kMethodRLE, part, 0);
        EXPECT_EQ(r.output, ExpandUnits(part)) << cut;
        EXPECT_EQ(r.checksum, zrtest::ByteSum(r.output)) << cut;
    }
    // A locked entry: the same units under the key's XOR.
    const int32_t key = 0x0BADF00D;
    Bytes keyed = stored;
    // Byte i is XORed with byte i mod 4 of the key, lowest first: with key 0x11223344, bytes 0 to
    // 3 get 0x44, 0x33, 0x22 and 0x11.
    for (size_t i = 0; i < keyed.size(); ++i) keyed[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    EXPECT_EQ(zrtest::Expand(instcompress::kMethodRLE, keyed, 0, key, true).output, expected);
}

// A stop request comes with the second chunk, whose first byte falls at each
// position around two escape units. The expansion ends where the first
// chunk does: a count byte missing there reads as 0, and not one literal of
// the stopped chunk goes out.
TEST(RLEExpand, AStopRequestEndsTheUnitsAtTheChunkEdge) {
    const Bytes units = {'a', 'b', 148, 5, 'c', 'd', 148, 0, 'e', 'f'};
    const int32_t key = 0x5A5A1234;
    // The units start at 8192 - edge, so the chunk edge falls before unit byte edge. For example,
    // edge 3 puts the count 5 in the second chunk, where it is never read.
    for (size_t edge = 0; edge <= units.size(); ++edge) {
        Bytes stored(8192 - edge, 'x');
        stored.insert(stored.end(), units.begin(), units.end());
        stored.insert(stored.end(), 3000, 'y');
        // Only the first 8192 stored bytes may count, read as units.
        const Bytes expected = ExpandUnits(Bytes(stored.begin(), stored.begin() + 8192));
        for (bool locked : {false, true}) {
            Bytes input = stored;
            for (size_t i = 0; locked && i < input.size(); ++i)
                input[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
            instcompress::TZRInstCompress engine;
            engine.SetKey(locked ? key : 0);
            int calls = 0;
            auto handler = [&calls](int32_t& percent) {
                // The second call, which comes with the second chunk, sets -1 to ask for the stop.
                if (++calls == 2) percent = -1;
            };
            engine.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&handler));
            rtl::TMemoryStream source(input.data(), static_cast<int64_t>(input.size())), dest;
            uint32_t checksum = 0;
            engine.ProcessData(dest, source, static_cast<int32_t>(input.size()), 0, instcompress::kMethodRLE,
                               checksum, true, locked);
            const Bytes out(dest.Memory(), dest.Memory() + dest.Size());
            EXPECT_EQ(out, expected) << "edge before unit byte " << edge << (locked ? ", locked" : "");
            EXPECT_EQ(checksum, zrtest::ByteSum(expected)) << edge;
        }
    }
}

TEST(RLEExpand, ZrpackRawReproducesTheExamples) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "in", {65, 148, 5, 148, 3});
    auto r = zrtest::RunZrpack({"raw", "expand", "--method", "RLE", (dir / "in").string(), (dir / "out").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(zrtest::ReadFile(dir / "out"), Cat({Repeat(65, 5), Repeat(148, 2)}));
}

TEST(RLEExpand, CompressingIsRefused) {
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "in", {1, 2, 3});
    auto r = zrtest::RunZrpack({"raw", "compress", "--method", "RLE", (dir / "in").string(), (dir / "out").string()});
    // The tool must fail with exit code 1 and the build's message, and leave no output file.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("RLE compression disabled in this build"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    // Nothing half-written stays behind: the input is the only file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace

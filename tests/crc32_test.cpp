// The launchers' table-driven CRC-32 and the library's against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include "crc32.h"
#include "test_support.h"

namespace {

TEST(Crc32, TableMatchesZlibAcrossLengthsAndSplits) {
    const zrtest::Bytes data = zrtest::Noise(5000, 3);
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{255}, size_t{4096}, size_t{5000}}) {
        const auto want = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size)));
        EXPECT_EQ(instcompress::Crc32ByTable(0, data.data(), size), want) << size;
        EXPECT_EQ(instcompress::Crc32Update(0, data.data(), size), want) << size;
        // In two parts, as the channel extends it buffer by buffer.
        const size_t half = size / 3;
        EXPECT_EQ(instcompress::Crc32ByTable(instcompress::Crc32ByTable(0, data.data(), half), data.data() + half,
                                             size - half),
                  want)
            << size;
    }
    // The check value of the common CRC-32.
    const zrtest::Bytes digits = zrtest::FromString("123456789");
    EXPECT_EQ(instcompress::Crc32ByTable(0, digits.data(), digits.size()), 0xCBF43926u);
}

// Every length and start around the block sizes of libdeflate's wide path,
// from a CRC already under way, as the channel extends it buffer by buffer.
TEST(Crc32, UpdateMatchesZlibAtEveryLengthAndAlignment) {
    const zrtest::Bytes data = zrtest::Noise(70000, 5);
    for (uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        for (size_t offset = 0; offset < 16; ++offset) {
            for (size_t size = 0; size <= 300; ++size) {
                const uint8_t* p = data.data() + offset;
                const auto want = static_cast<uint32_t>(crc32(start, p, static_cast<uInt>(size)));
                ASSERT_EQ(instcompress::Crc32Update(start, p, size), want) << start << ' ' << offset << ' ' << size;
            }
        }
        const auto want = static_cast<uint32_t>(crc32(start, data.data() + 3, 69997));
        EXPECT_EQ(instcompress::Crc32Update(start, data.data() + 3, 69997), want);
    }
}


}  // namespace

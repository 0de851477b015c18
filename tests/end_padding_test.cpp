// The zero bytes the LZH and LH5 decoders take past the end of their input:
// every stream our encoders write expands within the documented need, and
// input that is missing beyond the bound ends the expansion.
#include <gtest/gtest.h>

#include <string>

#include "codec_channel.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;

namespace {

enum class Content { Zeros, Noise, EveryValue, Runs, Text };

Bytes Make(Content kind, size_t n) {
    const uint32_t seed = static_cast<uint32_t>(n) * 2654435761u + 1;
    Bytes b(n);
    switch (kind) {
        case Content::Zeros: break;
        case Content::Noise: return zrtest::Noise(n, seed);
        case Content::EveryValue:
            for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
            break;
        case Content::Runs:
            for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i / 37 * 13);
            break;
        case Content::Text: return zrtest::DrawnFrom("the quick brown fox jumps over ", n, seed);
    }
    return b;
}

// Sizes at and around n.
void AddAround(std::vector<size_t>& sizes, size_t n, size_t spread) {
    for (size_t s = n - spread; s <= n + spread; ++s) sizes.push_back(s);
}

// The most padding each decoder was measured to need; kEndPaddingBytes
// leaves a margin over it.
int MeasuredNeed(uint8_t method) { return method == kMethodLZH ? 1 : 2; }

TEST(EndPadding, EveryStreamOfOursExpandsWithinTheMeasuredNeed) {
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 80; ++n) sizes.push_back(n);
    // The LZH ring and its first write position, the LH5 window, the
    // channel's chunks and buffers, a block of 65536 symbols.
    for (size_t edge : {4036u, 4096u, 8192u, 16384u, 24576u, 65536u}) AddAround(sizes, edge, 2);
    // Noise is nearly all literals: an LH5 block holds about 14544 of them,
    // and the LZH model is rebuilt after 32454 symbols.
    std::vector<size_t> noiseSizes = sizes;
    AddAround(noiseSizes, 14544, 24);
    AddAround(noiseSizes, 32454, 2);
    for (uint8_t method : {kMethodLZH, kMethodLH5}) {
        for (Content kind : {Content::Zeros, Content::Noise, Content::EveryValue, Content::Runs, Content::Text}) {
            for (size_t n : kind == Content::Noise ? noiseSizes : sizes) {
                const Bytes plain = Make(kind, n);
                const Bytes stored = zrtest::Compress(method, plain).output;
                auto r = zrtest::ExpandCaught(method, stored, static_cast<int32_t>(n));
                const std::string what = "method " + std::to_string(method) + ", content " +
                                         std::to_string(static_cast<int>(kind)) + ", " + std::to_string(n) + " bytes";
                ASSERT_EQ(r.error, "") << what;
                ASSERT_TRUE(r.output == plain) << what;
                EXPECT_LE(kEndPaddingBytes - CodecState.PaddingLeft, MeasuredNeed(method)) << what;
            }
        }
    }
}

// A stream cut by more than the padding allows, keyed or not, fails as a
// bad checksum; what its intact part encodes has gone out in full buffers.
TEST(EndPadding, InputMissingBeyondTheBoundEndsTheExpansion) {
    const Bytes plain = Make(Content::Text, 40000);
    const int32_t key = 0x13572468;
    for (uint8_t method : {kMethodLZH, kMethodLH5}) {
        for (bool locked : {false, true}) {
            const Bytes stored = zrtest::Compress(method, plain, locked ? key : 0).output;
            const Bytes cut(stored.begin(), stored.end() - 2 * kEndPaddingBytes);
            auto r = zrtest::ExpandCaught(method, cut, static_cast<int32_t>(plain.size()), locked ? key : 0, locked);
            const std::string what = "method " + std::to_string(method) + (locked ? ", locked" : "");
            EXPECT_EQ(r.error, "Bad checksum during expansion -- data may be invalid") << what;
            EXPECT_EQ(r.output.size() % 8192, 0u) << what;
            EXPECT_GE(r.output.size(), 8192u) << what;
            EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), plain.begin())) << what;
        }
    }
}

}  // namespace

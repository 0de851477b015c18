// The LH5 encoder: Huffman code construction, the block writer's fixed
// choices, the match finder's decisions and round trips through the decoder.
// A strict reader below parses the encoder's output independently of the
// decoder and checks the choices the format leaves open on every stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "codec_channel.h"
#include "lh5/lh5_block_writer.h"
#include "lh5/lh5_decode.h"
#include "lh5/lh5_huffman.h"
#include "lh5/lh5_storage.h"
#include "test_support.h"

using namespace instcompress;
using namespace instcompress::lh5;
using zrtest::Bytes;
using zrtest::Cat;
using zrtest::Noise;

namespace {

// ---- Strict reader ---------------------------------------------------------

struct Symbol {
    uint16_t charLen;   // 0..255 literal, 256..509 match of length charLen - 253
    uint16_t distance;  // distance - 1, for matches
    bool operator==(const Symbol&) const = default;
};
Symbol Literal(uint8_t b) { return {b, 0}; }
Symbol Match(int length, int distance) {
    return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(distance - 1)};
}

// A pre-tree symbol as used to send the char/length lengths, with its extra bits.
struct LengthItem {
    int symbol;
    int extra;
    bool operator==(const LengthItem&) const = default;
};

struct ParsedBlock {
    std::vector<LengthItem> lengthItems;
    int zeroRunField = -1;  // the pre-tree's 2-bit field, -1 when not sent
    std::vector<Symbol> symbols;
};

struct ParsedStream {
    std::vector<ParsedBlock> blocks;
    Bytes expanded;
    size_t bitsUsed = 0;
};

class BitReader {
public:
    explicit BitReader(const Bytes& data) : data_(data) {}
    int Bit() {
        if (pos_ / 8 >= data_.size()) throw std::runtime_error("read past the end of the stream");
        int b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    int Bits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    size_t Position() const { return pos_; }

private:
    const Bytes& data_;
    size_t pos_ = 0;
};

// A canonical code read bit by bit: shorter codes first, then symbol order.
class CanonicalCode {
public:
    static CanonicalCode Single(int symbol) {
        CanonicalCode c;
        c.single_ = symbol;
        return c;
    }
    explicit CanonicalCode(const std::vector<int>& lengths = {}) {
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            first_[len] = code;
            offset_[len] = static_cast<uint32_t>(symbols_.size());
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) symbols_.push_back(static_cast<int>(s));
            count_[len] = static_cast<uint32_t>(symbols_.size()) - offset_[len];
            code = (code + count_[len]) << 1;
        }
    }
    bool IsSingle(int symbol) const { return single_ == symbol; }
    int Decode(BitReader& in) const {
        if (single_ >= 0) return single_;
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            code = (code << 1) | static_cast<uint32_t>(in.Bit());
            if (code - first_[len] < count_[len]) return symbols_[offset_[len] + code - first_[len]];
        }
        throw std::runtime_error("no such code");
    }

private:
    uint32_t first_[17] = {}, offset_[17] = {}, count_[17] = {};
    std::vector<int> symbols_;
    int single_ = -1;
};

int CountUsed(const std::vector<int>& lengths) {
    return static_cast<int>(std::count_if(lengths.begin(), lengths.end(), [](int l) { return l != 0; }));
}

// Pre-tree (Z = 3) or position tree (Z = -1).
CanonicalCode ReadSmallTree(BitReader& in, int N, int W, int Z, ParsedBlock& block) {
    int n = in.Bits(W);
    if (n == 0) return CanonicalCode::Single(in.Bits(W));
    EXPECT_LE(n, N);
    std::vector<int> lengths(static_cast<size_t>(N), 0);
    for (int i = 0; i < n;) {
        int v = in.Bits(3);
        if (v == 7)
            while (in.Bit()) ++v;
        lengths[static_cast<size_t>(i++)] = v;
        if (i == Z) {
            block.zeroRunField = in.Bits(2);
            i += block.zeroRunField;
        }
    }
    EXPECT_NE(lengths[static_cast<size_t>(n - 1)], 0) << "count not trimmed";
    EXPECT_GE(CountUsed(lengths), 2) << "a single symbol goes in the short form";
    if (Z > 0) {
        int zeros = 0;
        while (Z + zeros < 6 && lengths[static_cast<size_t>(Z + zeros)] == 0) ++zeros;
        EXPECT_EQ(block.zeroRunField, zeros) << "zero-run field not used to the full";
    }
    return CanonicalCode(lengths);
}

CanonicalCode ReadCharLenTree(BitReader& in, const CanonicalCode& preTree, bool preTreeSingleZero,
                              ParsedBlock& block) {
    int n = in.Bits(9);
    if (n == 0) {
        EXPECT_TRUE(preTreeSingleZero) << "a one-symbol block sends the pre-tree as 0, 0";
        return CanonicalCode::Single(in.Bits(9));
    }
    std::vector<int> lengths(510, 0);
    int i = 0;
    while (i < n) {
        int t = preTree.Decode(in);
        int extra = t == 1 ? in.Bits(4) : t == 2 ? in.Bits(9) : 0;
        block.lengthItems.push_back({t, extra});
        if (t == 0) ++i;
        else if (t == 1) i += extra + 3;
        else if (t == 2) i += extra + 20;
        else lengths[static_cast<size_t>(i++)] = t - 2;
    }
    EXPECT_EQ(i, n) << "zero run past the count";
    EXPECT_NE(lengths[static_cast<size_t>(n - 1)], 0) << "count not trimmed";
    EXPECT_GE(CountUsed(lengths), 2) << "a single symbol goes in the short form";
    return CanonicalCode(lengths);
}

// Bytes the symbols take in the encoder's block buffer, flag bytes included.
size_t BufferBytes(const std::vector<Symbol>& symbols, size_t count) {
    size_t bytes = (count + 7) / 8;
    for (size_t i = 0; i < count; ++i) bytes += symbols[i].charLen >= 256 ? 3 : 1;
    return bytes;
}

// Parses a whole stream of expandedSize bytes and checks the writer's fixed
// choices: trimmed counts, the short forms, block boundaries, the padding.
ParsedStream ParseLH5(const Bytes& stream, size_t expandedSize) {
    ParsedStream out;
    BitReader in(stream);
    Bytes window(8192, 0x20);
    size_t pos = 0;
    while (out.expanded.size() < expandedSize) {
        ParsedBlock block;
        int size = in.Bits(16);
        EXPECT_NE(size, 0);
        CanonicalCode preTree = ReadSmallTree(in, 19, 5, 3, block);
        CanonicalCode charLen = ReadCharLenTree(in, preTree, preTree.IsSingle(0), block);
        CanonicalCode position = ReadSmallTree(in, 14, 4, -1, block);
        for (int k = 0; k < size; ++k) {
            int c = charLen.Decode(in);
            if (c < 256) {
                block.symbols.push_back(Literal(static_cast<uint8_t>(c)));
                window[pos++ % 8192] = static_cast<uint8_t>(c);
                out.expanded.push_back(static_cast<uint8_t>(c));
                continue;
            }
            int slot = position.Decode(in);
            int p = slot < 2 ? slot : (1 << (slot - 1)) + in.Bits(slot - 1);
            block.symbols.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(p)});
            for (int m = 0; m < c - 253; ++m) {
                uint8_t byte = window[(pos - static_cast<size_t>(p) - 1) % 8192];
                window[pos++ % 8192] = byte;
                out.expanded.push_back(byte);
            }
        }
        out.blocks.push_back(std::move(block));
    }
    EXPECT_EQ(out.expanded.size(), expandedSize) << "a match runs past the end of the input";
    out.bitsUsed = in.Position();
    EXPECT_EQ(stream.size(), (out.bitsUsed + 7) / 8) << "bytes after the last block";
    for (size_t bit = out.bitsUsed; bit < stream.size() * 8; ++bit)
        EXPECT_EQ((stream[bit / 8] >> (7 - bit % 8)) & 1, 0) << "padding bit not zero";

    // Blocks are cut only where a group of eight opens at a fill of 16360.
    for (size_t i = 0; i < out.blocks.size(); ++i) {
        const auto& s = out.blocks[i].symbols;
        if (s.empty()) continue;  // already reported: a block size of 0
        size_t lastGroupStart = (s.size() - 1) / 8 * 8;
        EXPECT_LT(BufferBytes(s, lastGroupStart), 16360u) << "block " << i << " written late";
        if (i + 1 < out.blocks.size()) {
            EXPECT_EQ(s.size() % 8, 0u) << "block " << i;
            EXPECT_GE(BufferBytes(s, s.size()), 16360u) << "block " << i << " written early";
        }
    }
    return out;
}

std::vector<Symbol> AllSymbols(const ParsedStream& p) {
    std::vector<Symbol> all;
    for (const auto& b : p.blocks) all.insert(all.end(), b.symbols.begin(), b.symbols.end());
    return all;
}

// Compresses, parses strictly and expands through the decoder; returns the
// parse for further checks.
ParsedStream CompressChecked(const Bytes& plain) {
    auto c = zrtest::Compress(kMethodLH5, plain);
    EXPECT_EQ(c.checksum, zrtest::ByteSum(plain));
    ParsedStream parsed = ParseLH5(c.output, plain.size());
    EXPECT_TRUE(parsed.expanded == plain) << "strict reader disagrees, size " << plain.size();
    auto e = zrtest::Expand(kMethodLH5, c.output, static_cast<int32_t>(plain.size()));
    EXPECT_TRUE(e.output == plain) << "decoder disagrees, size " << plain.size();
    return parsed;
}

// ---- Huffman code construction ---------------------------------------------

class HuffmanCode : public ::testing::Test {
protected:
    HuffmanCode() { LH5AllocStorage(true); }  // TreeLeft and TreeRight
    ~HuffmanCode() override { LH5FreeStorage(); }

    struct Result {
        uint16_t root;
        std::vector<int> lengths;
        std::vector<uint16_t> codes;
        uint16_t rootWeight;
    };
    static Result Build(const std::vector<uint16_t>& freq) {
        auto n = static_cast<uint16_t>(freq.size());
        std::vector<uint16_t> f(freq);
        f.resize(2 * freq.size(), 0xEEEE);
        std::vector<uint8_t> lengths(freq.size(), 0xEE);
        std::vector<uint16_t> codes(freq.size(), 0xEEEE);
        uint16_t root = BuildHuffmanCode(n, f.data(), lengths.data(), codes.data());
        return {root, std::vector<int>(lengths.begin(), lengths.end()), codes, f[root]};
    }
};

TEST_F(HuffmanCode, AtMostOneSymbolUsedGivesThatSymbolAndNoLengths) {
    auto none = Build(std::vector<uint16_t>(19, 0));
    EXPECT_EQ(none.root, 0);
    EXPECT_EQ(none.codes[0], 0);
    EXPECT_EQ(CountUsed(none.lengths), 0);

    std::vector<uint16_t> one(14, 0);
    one[9] = 5;
    auto single = Build(one);
    EXPECT_EQ(single.root, 9);
    EXPECT_EQ(single.codes[9], 0);
    EXPECT_EQ(single.rootWeight, 5);
    EXPECT_EQ(CountUsed(single.lengths), 0);
}

TEST_F(HuffmanCode, TiesFollowTheHeapOrder) {
    struct Case {
        std::vector<uint16_t> freq;
        std::vector<int> lengths;
        std::vector<uint16_t> codes;
    } const cases[] = {
        {{0, 3, 0, 7}, {0, 1, 0, 1}, {0, 0x0000, 0, 0x8000}},
        {{1, 1, 1, 1}, {2, 2, 2, 2}, {0x0000, 0x4000, 0x8000, 0xC000}},
        // Symbols 0 and 4 leave the heap first and take the longest codes.
        {{1, 1, 1, 1, 1}, {3, 2, 2, 2, 3}, {0xC000, 0x0000, 0x4000, 0x8000, 0xE000}},
        // Equal children under a larger parent: the left one moves up; the
        // right one would give another tree (lengths 2, 3, 3, 3, 3, 2).
        {{4, 1, 2, 1, 1, 3}, {2, 4, 2, 4, 3, 2}, {0x0000, 0xE000, 0x4000, 0xF000, 0xC000, 0x8000}},
        // Equal weights: the sifted entry stays above its child.
        {{2, 0, 2, 4, 3, 4, 1, 2}, {3, 0, 3, 2, 3, 2, 4, 4}, {0x8000, 0, 0xA000, 0x0000, 0xC000, 0x4000, 0xE000, 0xF000}},
    };
    for (const auto& c : cases) {
        auto r = Build(c.freq);
        auto used = static_cast<size_t>(CountUsed(std::vector<int>(c.freq.begin(), c.freq.end())));
        EXPECT_EQ(r.root, c.freq.size() + used - 2) << "the last node made is the root";
        EXPECT_EQ(r.lengths, c.lengths);
        for (size_t s = 0; s < c.freq.size(); ++s)
            if (c.lengths[s] != 0) {
                EXPECT_EQ(r.codes[s], c.codes[s]) << "symbol " << s;
            }
        EXPECT_EQ(r.rootWeight, std::accumulate(c.freq.begin(), c.freq.end(), 0));
    }
}

TEST_F(HuffmanCode, DeepTreeIsLimitedToSixteenBits) {
    std::vector<uint16_t> fib = {1, 1};
    while (fib.size() < 19) fib.push_back(static_cast<uint16_t>(fib[fib.size() - 1] + fib[fib.size() - 2]));
    auto r = Build(fib);
    EXPECT_EQ(r.lengths, (std::vector<int>{16, 16, 16, 16, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(r.rootWeight, std::accumulate(fib.begin(), fib.end(), 0));
    EXPECT_EQ(r.codes[18], 0x0000);
    EXPECT_EQ(r.codes[0], 0xFFFC);  // 16-bit codes of 0..3 close the code space
    EXPECT_EQ(r.codes[3], 0xFFFF);
}

// Any frequencies: complete codes of at most 16 bits that the decoder
// accepts, and a rarer symbol never gets a shorter code.
TEST_F(HuffmanCode, RandomFrequenciesGiveCompleteOrderedCodes) {
    zrtest::Lcg rng(7);
    for (int round = 0; round < 200; ++round) {
        const uint16_t sizes[] = {14, 19, 510};
        uint16_t n = sizes[round % 3];
        std::vector<uint16_t> freq(n, 0);
        uint32_t budget = 16383;
        bool skewed = round % 2 == 1;
        for (auto& f : freq) {
            if (rng.Next() % 3 == 0 || budget == 0) continue;
            auto v = static_cast<uint32_t>(skewed ? (1u << (rng.Next() % 12)) : 1 + rng.Next() % 40);
            f = static_cast<uint16_t>(std::min(v, budget));
            budget -= f;
        }
        auto r = Build(freq);
        if (CountUsed(std::vector<int>(freq.begin(), freq.end())) < 2) continue;
        uint32_t kraft = 0;
        for (int len : r.lengths) {
            ASSERT_LE(len, 16);
            if (len) kraft += 1u << (16 - len);
        }
        EXPECT_EQ(kraft, 65536u) << "round " << round;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b)
                if (freq[a] != 0 && freq[a] < freq[b]) {
                    ASSERT_GE(r.lengths[a], r.lengths[b]);
                }
        // The decoder derives the same canonical codes from the lengths.
        std::vector<uint8_t> lengths(r.lengths.begin(), r.lengths.end());
        uint16_t table[256];
        EXPECT_NO_THROW(MakeDecodeTable(n, lengths.data(), 8, table));
        CanonicalCode canonical(r.lengths);
        for (size_t s = 0; s < n; ++s) {
            if (r.lengths[s] == 0) continue;
            Bytes code = {static_cast<uint8_t>(r.codes[s] >> 8), static_cast<uint8_t>(r.codes[s])};
            BitReader in(code);
            ASSERT_EQ(canonical.Decode(in), static_cast<int>(s));
            ASSERT_EQ(in.Position(), static_cast<size_t>(r.lengths[s]));
        }
    }
}

// ---- Block writer ----------------------------------------------------------

// Runs the block writer on a byte channel of its own, without the encoder.
class BlockWriter : public ::testing::Test {
protected:
    BlockWriter() { LH5AllocStorage(true); }
    ~BlockWriter() override { LH5FreeStorage(); }

    void SetUp() override {
        CodecState.Dest = &dest;
        CodecState.OutBuffer = CodecState.OutPtr = buffer;
        CodecState.OutEnd = buffer + sizeof buffer;
        CodecState.OutputLeft = 0x7FFFFFFF;
        CodecState.KeyOutput = false;
        blocks.Start();
    }
    void TearDown() override { CodecState.OutBuffer = CodecState.OutPtr = CodecState.OutEnd = nullptr; }

    // A new stream in the same storage.
    void Restart() {
        blocks.Start();
        PartialOutByte = 0;
        PartialOutFreeBits = 8;
        dest.Clear();
        CodecState.OutPtr = buffer;
    }
    void Put(const Symbol& s) { blocks.BufferSymbol(s.charLen, s.distance); }
    Bytes Finish() {
        blocks.WriteBlock();
        WriteBits(7, 0);
        dest.WriteBuffer(buffer, static_cast<int32_t>(CodecState.OutPtr - buffer));
        return Bytes(dest.Memory(), dest.Memory() + dest.Size());
    }

    instcompress::lh5::BlockWriter blocks;
    rtl::TMemoryStream dest;
    uint8_t buffer[kChannelBufferSize];
};

TEST_F(BlockWriter, ZeroRunsOfTheLengthsAreCodedAsFixed) {
    struct Case {
        uint8_t second;  // literal 0 and this one: second - 1 zero lengths between
        std::vector<LengthItem> items;
    } const cases[] = {
        {3, {{3, 0}, {0, 0}, {0, 0}, {3, 0}}},           // 2 zeros: symbol 0 twice
        {4, {{3, 0}, {1, 0}, {3, 0}}},                   // 3
        {19, {{3, 0}, {1, 15}, {3, 0}}},                 // 18
        {20, {{3, 0}, {0, 0}, {1, 15}, {3, 0}}},         // 19: a single zero, then 18
        {21, {{3, 0}, {2, 0}, {3, 0}}},                  // 20
        {255, {{3, 0}, {2, 234}, {3, 0}}},               // 254
    };
    for (const auto& c : cases) {
        Restart();
        Put(Literal(0));
        Put(Literal(c.second));
        auto parsed = ParseLH5(Finish(), 2);
        ASSERT_EQ(parsed.blocks.size(), 1u);
        EXPECT_EQ(parsed.blocks[0].lengthItems, c.items) << int(c.second);
    }
}

TEST_F(BlockWriter, OneSymbolBlocksCostNoSymbolBits) {
    // Five matches of 256 at distance 1: count 5, pre-tree 0/0, char/length
    // 0/509, position tree 0/0, then no bits at all for the symbols.
    for (int i = 0; i < 5; ++i) Put(Match(256, 1));
    EXPECT_EQ(Finish(), (Bytes{0x00, 0x05, 0x00, 0x00, 0x1F, 0xD0, 0x00}));
}

TEST_F(BlockWriter, MatchesOfOneSlotSendOnlyTheirExtraBits) {
    // Slot 3 (p 4..7) alone: the position tree is 0/3, each match 2 bits.
    const Symbol s[] = {Literal('x'), Match(3, 5), Match(4, 8), Literal('y')};
    for (const auto& x : s) Put(x);
    Bytes out = Finish();
    auto parsed = ParseLH5(out, 1 + 3 + 4 + 1);
    EXPECT_EQ(AllSymbols(parsed), std::vector<Symbol>(std::begin(s), std::end(s)));
}

TEST_F(BlockWriter, PreTreeZeroRunFieldCoversSymbolsThreeToFive) {
    // Fifteen codes of 4 bits and two of 5: pre-tree symbols 6 and 7 only.
    for (int i = 0; i < 17; ++i) Put(Literal(static_cast<uint8_t>(i)));
    auto parsed = ParseLH5(Finish(), 17);
    EXPECT_EQ(parsed.blocks[0].zeroRunField, 3);
}

TEST_F(BlockWriter, BlocksAreCutWhenAGroupOpensAtTheSendThreshold) {
    struct Case {
        const char* what;
        int literalGroups;
        int groupsWithOneMatch;
        size_t firstBlock;  // symbols
    } const cases[] = {
        // 1815 groups of 9 bytes + one of 25 = 16360: cut before the next group.
        {"exactly at the threshold", 1815, 0, 1816 * 8},
        // 1814 * 9 + 3 * 11 = 16359: one more group fits (16384 bytes in all).
        {"one below the threshold", 1814, 3, 1818 * 8},
    };
    for (const auto& c : cases) {
        Restart();
        std::vector<Symbol> sent;
        auto put = [&](Symbol s) {
            sent.push_back(s);
            Put(s);
        };
        for (int g = 0; g < c.literalGroups; ++g)
            for (int k = 0; k < 8; ++k) put(Literal(static_cast<uint8_t>(k)));
        for (int g = 0; g < c.groupsWithOneMatch; ++g) {
            put(Match(3, 1 + g));
            for (int k = 0; k < 7; ++k) put(Literal(static_cast<uint8_t>(k)));
        }
        for (int k = 0; k < 8; ++k) put(Match(256, 100 + k));
        put(Literal('z'));
        size_t expanded = 0;
        for (const auto& s : sent) expanded += s.charLen < 256 ? 1 : s.charLen - 253u;
        auto parsed = ParseLH5(Finish(), expanded);
        ASSERT_EQ(parsed.blocks.size(), 2u) << c.what;
        EXPECT_EQ(parsed.blocks[0].symbols.size(), c.firstBlock) << c.what;
        EXPECT_EQ(AllSymbols(parsed), sent) << c.what;
    }
}

// ---- Encoder ---------------------------------------------------------------

struct Vector {
    const char* what;
    Bytes plain;
    Bytes coded;
};

std::vector<Vector> KnownVectors() {
    return {
        {"one byte", {0x61}, {0x00, 0x01, 0x00, 0x00, 0x06, 0x10, 0x00}},
        {"two bytes", {0x61, 0x62}, {0x00, 0x02, 0x20, 0x04, 0x26, 0x31, 0x37, 0x00, 0x40}},
        // Literal 'a', three matches of 256 and one of 231, all at distance 1:
        // codes 'a' 10, 509 0, 484 11; pre-tree 2 (0), 3 (10), 4 (11).
        {"run of 1000",
         Bytes(1000, 0x61),
         {0x00, 0x05, 0x28, 0x04, 0x4B, 0xFC, 0x26, 0xEB, 0x76, 0x02, 0x40, 0x10, 0xC0}},
    };
}

TEST(LH5Compress, KnownVectors) {
    for (const auto& v : KnownVectors()) {
        auto r = zrtest::Compress(kMethodLH5, v.plain);
        EXPECT_EQ(r.output, v.coded) << v.what;
        EXPECT_EQ(r.checksum, zrtest::ByteSum(v.plain)) << v.what;
    }
    auto run = ParseLH5(KnownVectors()[2].coded, 1000);
    EXPECT_EQ(AllSymbols(run), (std::vector<Symbol>{Literal(0x61), Match(256, 1), Match(256, 1), Match(256, 1),
                                                     Match(231, 1)}));
}

TEST(LH5Compress, ZrpackWritesTheKnownVectors) {
    zrtest::TempDir dir;
    for (const auto& v : KnownVectors()) {
        zrtest::WriteFile(dir / "in", v.plain);
        auto r = zrtest::RunZrpack(
            {"raw", "compress", "--method", "LH5", (dir / "in").string(), (dir / "out").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::ReadFile(dir / "out"), v.coded) << v.what;
    }
}

TEST(LH5Compress, EmptyInputWritesNothing) {
    auto r = zrtest::Compress(kMethodLH5, {});
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.checksum, 0u);
}

TEST(LH5Compress, LazyRuleAndShortestMatch) {
    struct Case {
        const char* what;
        std::string plain;
        std::vector<Symbol> tail;  // the symbols at the end of the stream
    } const cases[] = {
        // At "abcde" the match "abc" (3) loses to "bcde" (4) one byte on.
        {"longer next match", "abc.bcde!abcde", {Literal('a'), Match(4, 6)}},
        // At "abcd" the match "abcd" (4) and the next "bcd" (3) is not longer.
        {"equal or shorter next match", "abcd.bcd!abcd", {Match(4, 9)}},
        {"three bytes are a match", "xyz-xyz", {Match(3, 4)}},
        {"two bytes never are", "xy-xy", {Literal('x'), Literal('y')}},
    };
    for (const auto& c : cases) {
        auto parsed = CompressChecked(zrtest::FromString(c.plain));
        auto all = AllSymbols(parsed);
        ASSERT_GE(all.size(), c.tail.size()) << c.what;
        EXPECT_EQ(std::vector<Symbol>(all.end() - static_cast<long>(c.tail.size()), all.end()), c.tail) << c.what;
    }
}

TEST(LH5Compress, MatchesAreClippedAtTheEndOfTheInput) {
    // The space fill after the input continues the run, yet no match may
    // reach past the last byte: the strict reader checks the exact size.
    const char* inputs[] = {"     ", "ab ab  ", "abcdefgh abcdefgh  "};
    for (const char* s : inputs) {
        auto parsed = CompressChecked(zrtest::FromString(s));
        EXPECT_EQ(parsed.expanded.size(), std::string(s).size());
    }
    // Across a slide the slots after the input's end keep old content.
    Bytes periodic(9000);
    for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<uint8_t>(i % 7);
    CompressChecked(periodic);
}

// Bytes past the end of the input take part in the search: spaces after the
// first read; after a slide the 0 that the failed read returned, then the
// bytes left over from before the slide. They decide between matches that
// are equally long within the input.
TEST(LH5Compress, ContentPastTheEndDecidesBetweenEqualMatches) {
    auto lastSymbol = [](const Bytes& plain) { return AllSymbols(CompressChecked(plain)).back(); };
    // "abc " is the longer candidate, ahead of the more recent "abc\0".
    EXPECT_EQ(lastSymbol(Bytes{'a', 'b', 'c', ' ', 'a', 'b', 'c', 0, 'a', 'b', 'c'}), Match(3, 8));

    // 8212 bytes: the first slide reads 20 of them, the next slot gets 0 and
    // the one after it still holds input byte 21, here 'Z'.
    Bytes plain = Noise(8212, 13, 20);
    for (auto& b : plain) b = static_cast<uint8_t>('d' + b);
    plain[21] = 'Z';
    auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), plain.begin() + static_cast<long>(at));
    };
    put(5000, {'a', 'b', 'c', 0, 'Z'});
    put(6000, {'a', 'b', 'c', 0, 'Y'});
    put(7000, {'a', 'b', 'c', ' '});
    put(8208, {'W', 'a', 'b', 'c'});  // no candidate shares the byte before
    EXPECT_EQ(lastSymbol(plain), Match(3, 8209 - 5000));
}

TEST(LH5Compress, WindowSizesAroundTheSlides) {
    // 7935: no slide; 7936: slides at its last advance; 8192: the first read
    // area filled exactly; 8193 and more: matches across a slide.
    const size_t sizes[] = {7935, 7936, 7937, 8191, 8192, 8193, 8448, 16128, 16129, 16384, 16385, 30000};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        CompressChecked(Noise(n, static_cast<uint32_t>(n), 4));
        CompressChecked(Noise(n, static_cast<uint32_t>(n)));
    }
}

TEST(LH5Compress, DistancesAcrossASlideAreRight) {
    // A 600-byte string repeated 8000 bytes later, with the first slide in
    // between; and one repeated at the far end of the window.
    Bytes chunk = Noise(600, 1);
    auto across = CompressChecked(Cat({chunk, Noise(7400, 2), chunk}));
    auto all = AllSymbols(across);
    EXPECT_NE(std::find(all.begin(), all.end(), Match(256, 8000)), all.end());

    CompressChecked(Cat({Noise(9000, 3), chunk, Noise(8191 - 600, 4), chunk}));
    CompressChecked(Cat({Noise(9000, 5), chunk, Noise(8192 - 600, 6), chunk}));
    CompressChecked(Cat({Noise(9000, 7), chunk, Noise(8193 - 600, 8), chunk}));
}

TEST(LH5Compress, LastByteIsPaddedOnlyWhenPartlyFilled) {
    // The strict reader checks the padding of every stream; these two end
    // inside a byte and exactly on a byte boundary.
    auto inside = ParseLH5(zrtest::Compress(kMethodLH5, {0x61}).output, 1);
    EXPECT_NE(inside.bitsUsed % 8, 0u);
    Bytes boundary = zrtest::FromString("aaaaabbbbc");
    auto coded = zrtest::Compress(kMethodLH5, boundary).output;
    auto parsed = ParseLH5(coded, boundary.size());
    EXPECT_EQ(parsed.bitsUsed % 8, 0u);
    EXPECT_EQ(coded.size() * 8, parsed.bitsUsed);
}

TEST(LH5Compress, RoundTripsOfSmallAndStructuredInputs) {
    Bytes everyValue(256 * 40);
    for (size_t i = 0; i < everyValue.size(); ++i) everyValue[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Bytes runs;
    for (int len = 1; len < 600; len += 37) runs.insert(runs.end(), static_cast<size_t>(len), static_cast<uint8_t>(len));
    const Bytes inputs[] = {
        {0},
        {0xFF, 0x00},
        Bytes(3, 0x20),
        Bytes(100000, 0),
        Bytes(70000, 0x20),
        everyValue,
        runs,
        Noise(200000, 9),
        Noise(200000, 10, 3),
        zrtest::FromString(std::string(5000, 'a') + std::string(5000, 'b') + std::string(20000, 'a')),
    };
    for (const auto& plain : inputs) CompressChecked(plain);
}

TEST(LH5Compress, RoundTripsOfLargeProgramAndText) {
    CompressChecked(zrtest::ProgramBinary(4u << 20, 2));
    auto parsed = CompressChecked(zrtest::HeaderText(3u << 20, 2));
    EXPECT_GT(parsed.blocks.size(), 10u);
}

TEST(LH5Compress, KeyXorsTheStoredBytes) {
    Bytes plain = Noise(20000, 11, 16);
    auto plainCoded = zrtest::Compress(kMethodLH5, plain);
    auto locked = zrtest::Compress(kMethodLH5, plain, 0x12345678);
    ASSERT_EQ(locked.output.size(), plainCoded.output.size());
    const uint8_t key[] = {0x78, 0x56, 0x34, 0x12};
    for (size_t i = 0; i < locked.output.size(); ++i)
        ASSERT_EQ(locked.output[i], plainCoded.output[i] ^ key[i % 4]) << i;
    EXPECT_EQ(zrtest::Expand(kMethodLH5, locked.output, 20000, 0x12345678, true).output, plain);
}

TEST(LH5Compress, OutputBudgetBelowTheCodedSizeFails) {
    Bytes plain = Noise(50000, 12, 8);
    size_t coded = zrtest::Compress(kMethodLH5, plain).output.size();
    for (size_t budget : {coded, coded - 1, size_t{0}}) {
        TZRInstCompress engine;
        engine.SetCompressMargin(static_cast<int32_t>(plain.size() - budget));
        rtl::TMemoryStream source(plain.data(), static_cast<int64_t>(plain.size())), dest;
        uint32_t checksum = 0;
        auto run = [&] {
            engine.ProcessData(dest, source, static_cast<int32_t>(plain.size()), 0, kMethodLH5, checksum, false,
                               false);
        };
        if (budget == coded) {
            run();
            EXPECT_EQ(static_cast<size_t>(dest.Size()), coded);
        } else {
            EXPECT_THROW(run(), EUnableToCompress) << budget;
        }
        EXPECT_EQ(LH5Window, nullptr);
        EXPECT_EQ(BlockBuffer, nullptr);
        EXPECT_EQ(SmallCodes, nullptr);
    }
}

}  // namespace

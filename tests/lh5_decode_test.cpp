// LH5 expansion: block headers in all their forms, symbol decoding through
// tables and trees, matches, truncated input and damaged code tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "lh5/lh5_storage.h"
#include "test_support.h"

using namespace instcompress;
using namespace instcompress::lh5;
using zrtest::Bytes;

namespace {

// Packs fields most significant bit first, as the stream carries them; the
// last byte is padded with zero bits.
class BitWriter {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    const Bytes& bytes() const { return bytes_; }
    size_t bitCount() const { return used_; }

private:
    void PutBit(uint32_t bit) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80 >> (used_ % 8)));
        ++used_;
    }
    Bytes bytes_;
    size_t used_ = 0;
};

struct Code {
    uint16_t bits = 0;
    int length = 0;
};

// The canonical rule, written out plainly: shorter codes first, then by
// symbol, the first code all zeros.
std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<Code> codes(lengths.size());
    uint32_t next = 0;  // left-aligned in 16 bits
    for (int len = 1; len <= 16; ++len)
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == len) {
                codes[s] = {static_cast<uint16_t>(next >> (16 - len)), len};
                next += 1u << (16 - len);
            }
    return codes;
}

// A tree as sent: its lengths (the count sent is their number), or, when
// single >= 0, the single-symbol form.
struct Tree {
    std::vector<uint8_t> lengths;
    int single = -1;
};

Tree Single(int symbol) { return {{}, symbol}; }
// Exactly these lengths, for symbols 0, 1, 2 and so on.
Tree Sent(std::vector<uint8_t> lengths) { return {std::move(lengths)}; }
// Lengths for the listed symbols, 0 for the others up to the highest listed.
Tree Lengths(const std::map<int, int>& symbolLengths) {
    std::vector<uint8_t> v(static_cast<size_t>(symbolLengths.rbegin()->first + 1));
    for (auto [s, len] : symbolLengths) v[static_cast<size_t>(s)] = static_cast<uint8_t>(len);
    return {v};
}

// Complete codes over whole alphabets: any symbol can be sent.
Tree FullPreTree() {  // 13 codes of 4 bits, 6 of 5
    Tree t;
    for (int s = 0; s < 19; ++s) t.lengths.push_back(s < 13 ? 4 : 5);
    return t;
}
Tree FullCharLenTree() {  // literals 0 and 1 in 8 bits, all others in 9
    Tree t;
    for (int s = 0; s < 510; ++s) t.lengths.push_back(s < 2 ? 8 : 9);
    return t;
}
Tree FullPosTree() {  // slots 0 and 1 in 3 bits, the others in 4
    Tree t;
    for (int s = 0; s < 14; ++s) t.lengths.push_back(s < 2 ? 3 : 4);
    return t;
}

struct Symbol {
    uint16_t c;      // 0..255 literal, 256..509 match of length c - 253
    uint16_t p = 0;  // match: distance - 1
};
Symbol Match(int length, int distance) {
    return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(distance - 1)};
}

struct Block {
    Tree pre, charLen, pos;
    std::vector<Symbol> symbols;
    int size = -1;  // the block size field; -1: the number of symbols
};

void PutSmallLength(BitWriter& w, int v) {
    if (v < 7)
        w.Put(static_cast<uint32_t>(v), 3);
    else
        w.Put((1u << (v - 3)) - 2, v - 3);  // v - 4 one bits, then a 0
}

void PutSmallTree(BitWriter& w, const Tree& t, int countWidth, bool zeroRunField) {
    if (t.single >= 0) {
        w.Put(0, countWidth);
        w.Put(static_cast<uint32_t>(t.single), countWidth);
        return;
    }
    w.Put(static_cast<uint32_t>(t.lengths.size()), countWidth);
    for (size_t i = 0; i < t.lengths.size(); ++i) {
        PutSmallLength(w, t.lengths[i]);
        if (zeroRunField && i == 2) w.Put(0, 2);
    }
}

void PutCode(BitWriter& w, const Code& c) { w.Put(c.bits, c.length); }

std::vector<Code> CodesOf(const Tree& t, size_t alphabet) {
    return t.single >= 0 ? std::vector<Code>(alphabet) : CanonicalCodes(t.lengths);
}

// Runs of 3 or more zero lengths go out as pre-tree symbols 1 and 2 when the
// pre-tree has codes for them, otherwise as single zeros.
void PutCharLenTree(BitWriter& w, const Tree& t, const std::vector<Code>& pre) {
    if (t.single >= 0) {
        w.Put(0, 9);
        w.Put(static_cast<uint32_t>(t.single), 9);
        return;
    }
    const bool runs = pre[1].length > 0 && pre[2].length > 0;
    w.Put(static_cast<uint32_t>(t.lengths.size()), 9);
    for (size_t i = 0; i < t.lengths.size();) {
        if (t.lengths[i] != 0) {
            PutCode(w, pre[t.lengths[i++] + 2u]);
            continue;
        }
        size_t run = 0;
        while (i + run < t.lengths.size() && t.lengths[i + run] == 0 && run < 531) ++run;
        if (runs && run >= 20) {
            PutCode(w, pre[2]);
            w.Put(static_cast<uint32_t>(run - 20), 9);
        } else if (runs && run >= 3) {
            run = std::min<size_t>(run, 18);
            PutCode(w, pre[1]);
            w.Put(static_cast<uint32_t>(run - 3), 4);
        } else {
            run = 1;
            PutCode(w, pre[0]);
        }
        i += run;
    }
}

int SlotOf(uint16_t p) {
    int slot = 0;
    while (p >> slot) ++slot;
    return slot;
}

void PutBlock(BitWriter& w, const Block& b) {
    w.Put(static_cast<uint32_t>(b.size >= 0 ? b.size : static_cast<int>(b.symbols.size())), 16);
    PutSmallTree(w, b.pre, 5, true);
    PutCharLenTree(w, b.charLen, CodesOf(b.pre, 19));
    PutSmallTree(w, b.pos, 4, false);
    const auto charCodes = CodesOf(b.charLen, 510), posCodes = CodesOf(b.pos, 14);
    for (const Symbol& s : b.symbols) {
        PutCode(w, charCodes[s.c]);
        if (s.c < 256) continue;
        const int slot = SlotOf(s.p);
        PutCode(w, posCodes[static_cast<size_t>(slot)]);
        if (slot > 1) w.Put(s.p, slot - 1);
    }
}

Bytes Stream(const std::vector<Block>& blocks) {
    BitWriter w;
    for (const Block& b : blocks) PutBlock(w, b);
    return w.bytes();
}

// What the symbols expand to: matches copy byte by byte from distance back,
// and from spaces before the first byte.
Bytes Reference(const std::vector<Symbol>& symbols) {
    Bytes out;
    for (const Symbol& s : symbols) {
        if (s.c < 256) {
            out.push_back(static_cast<uint8_t>(s.c));
            continue;
        }
        const size_t distance = s.p + 1u;
        for (int m = 0; m < s.c - 253; ++m) out.push_back(out.size() >= distance ? out[out.size() - distance] : ' ');
    }
    return out;
}

Bytes ExpandLH5(const Bytes& stored, int32_t size) {
    auto r = zrtest::Expand(kMethodLH5, stored, size);
    EXPECT_EQ(r.checksum, zrtest::ByteSum(r.output));
    return r.output;
}

Bytes Literals(const std::string& s) { return zrtest::FromString(s); }

std::vector<Symbol> LiteralSymbols(const std::string& s) {
    std::vector<Symbol> v;
    for (unsigned char ch : s) v.push_back({ch});
    return v;
}

bool StorageReleased() {
    const void* pointers[] = {LH5Window,   TreeLeft,    TreeRight,    SmallTable, CharLenLengths, CharLenTable,
                              BlockBuffer, CharLenFreq, CharLenCodes, SmallCodes};
    return std::all_of(std::begin(pointers), std::end(pointers), [](const void* p) { return p == nullptr; });
}

const Bytes kExampleA = {0x00, 0x01, 0x00, 0x00, 0x06, 0x10, 0x00};
const Bytes kExampleAB = {0x00, 0x02, 0x20, 0x04, 0x26, 0x31, 0x37, 0x00, 0x40};

TEST(LH5Expand, ExampleStreamsThroughProcessDataAndZrpack) {
    struct Case {
        Bytes stream;
        std::string plain;
    } cases[] = {{kExampleA, "a"}, {kExampleAB, "ab"}};
    zrtest::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandLH5(c.stream, static_cast<int32_t>(c.plain.size())), Literals(c.plain));
        zrtest::WriteFile(dir / "in", c.stream);
        auto r = zrtest::RunZrpack({"raw", "expand", "--method", "LH5", "--size", std::to_string(c.plain.size()),
                                    (dir / "in").string(), (dir / "out").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::ReadFile(dir / "out"), Literals(c.plain));
    }
}

TEST(LH5Expand, SizeZeroReadsNothing) {
    // A stream that fails its first table, but is not touched at size 0.
    const Bytes bad = Stream({{Single(19), Single('a'), Single(0), {}, 1}});
    EXPECT_THROW(ExpandLH5(bad, 1), ELZHBadDecodeTable);
    auto r = zrtest::Expand(kMethodLH5, bad, 0);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.checksum, 0u);
}

TEST(LH5Expand, SingleSymbolTreesConsumeNoBits) {
    // Char/length tree of one symbol: the block's symbols cost nothing, and
    // the next block header follows at once.
    const Bytes twoSingleBlocks =
        Stream({{Single(0), Single('x'), Single(0), {}, 5}, {Single(0), Single('y'), Single(0), {}, 3}});
    EXPECT_EQ(ExpandLH5(twoSingleBlocks, 8), Literals("xxxxxyyy"));

    // Position tree of one slot: a match sends only its extra bits.
    const std::vector<Symbol> withMatches = {{'a'}, {'b'}, {'c'}, Match(4, 3), {'d'}, Match(3, 2), {'e'}};
    const Tree abcdeAndLengths = Lengths({{'a', 3}, {'b', 3}, {'c', 3}, {'d', 3}, {'e', 3}, {256, 2}, {257, 3}});
    for (int slot : {1, 2}) {
        std::vector<Symbol> symbols = withMatches;
        symbols[3] = Match(4, slot == 1 ? 2 : 3);
        symbols[5] = Match(3, slot == 1 ? 2 : 4);
        const Bytes s = Stream({{FullPreTree(), abcdeAndLengths, Single(slot), symbols}});
        EXPECT_EQ(ExpandLH5(s, static_cast<int32_t>(Reference(symbols).size())), Reference(symbols)) << slot;
    }

    // Pre-tree of one symbol: 4 = length 2 for every sent char/length length.
    const Bytes fourCodes = Stream({{Single(4), Sent({2, 2, 2, 2}), Single(0), {{3}, {1}, {0}, {2}}}});
    EXPECT_EQ(ExpandLH5(fourCodes, 4), (Bytes{3, 1, 0, 2}));
}

TEST(LH5Expand, BlockSizeZeroMeans65536Symbols) {
    const Bytes s = Stream({{Single(0), Single('q'), Single(0), {}, 0}, {Single(0), Single('r'), Single(0), {}, 1}});
    Bytes expected(65536, 'q');
    expected.push_back('r');
    EXPECT_EQ(ExpandLH5(s, 65537), expected);
}

// Pre-tree counts: a count of 3 is followed by the 2-bit zero-run field, a
// count of 2 is not. Both pre-trees here are complete; the char/length tree
// after them is the single symbol 'k', so a misplaced field shows at once.
TEST(LH5Expand, PreTreeZeroRunFieldFollowsTheThirdLength) {
    for (int count : {2, 3}) {
        BitWriter w;
        w.Put(4, 16);
        w.Put(static_cast<uint32_t>(count), 5);
        if (count == 2) {
            w.Put(1, 3), w.Put(1, 3);
        } else {
            w.Put(1, 3), w.Put(2, 3), w.Put(2, 3);
            w.Put(3, 2);  // three more zero lengths, as bits that would misread as a count
        }
        w.Put(0, 9), w.Put('k', 9);
        w.Put(0, 4), w.Put(0, 4);
        EXPECT_EQ(ExpandLH5(w.bytes(), 4), Literals("kkkk")) << count;
    }
}

// Lengths up to 16 through the unary form (16 takes 13 bits), with 16-bit
// pre-tree codes that the pre-tree walk resolves from the ninth bit on.
TEST(LH5Expand, PreTreeCodesOfSixteenBits) {
    // Symbols 0, 1, 4..16 get lengths 1..15; the zero run (2) and length 1
    // (3) get 16.
    std::map<int, int> pre = {{2, 16}, {3, 16}, {0, 1}, {1, 2}};
    for (int s = 4; s <= 16; ++s) pre[s] = s - 1;
    const std::vector<Symbol> symbols = LiteralSymbols("abba");
    const Bytes s = Stream({{Lengths(pre), Lengths({{'a', 1}, {'b', 1}}), Single(0), symbols}});
    EXPECT_EQ(ExpandLH5(s, 4), Literals("abba"));
}

// Char/length codes of 1 to 16 bits: up to 12 by the table alone, 13 to 16
// through TreeLeft and TreeRight.
TEST(LH5Expand, CharLenCodesThroughTableAndTree) {
    std::map<int, int> lengths;
    for (int k = 0; k < 11; ++k) lengths['A' + k] = k + 1;
    lengths['L'] = 12, lengths['M'] = 13, lengths['N'] = 14, lengths['O'] = 15, lengths['P'] = 16;
    lengths[509] = 16;  // a match of 256 with the last code
    const std::vector<Symbol> symbols = {{'L'}, {'M'}, {'N'}, {'O'}, {'P'}, Match(256, 2), {'K'}, {'A'}, {'P'}};
    const Bytes s = Stream({{FullPreTree(), Lengths(lengths), Single(1), symbols}});
    const Bytes expected = Reference(symbols);
    EXPECT_EQ(ExpandLH5(s, static_cast<int32_t>(expected.size())), expected);
}

// Position codes of 1 to 13 bits (8 by the table alone, 9 and more through
// the tree) and every slot at both ends of its range; slot 13 with all extra
// bits set is distance 8192, the byte about to be overwritten.
TEST(LH5Expand, EverySlotAtBothEndsOfItsRange) {
    std::vector<Symbol> symbols;
    for (uint8_t literal : zrtest::Noise(8300, 12345)) symbols.push_back({literal});
    const int lengthsToTry[] = {3, 17, 256};
    int n = 0;
    for (int slot = 0; slot < 14; ++slot) {
        const int lowest = slot == 0 ? 1 : (1 << (slot - 1)) + 1, highest = 1 << slot;
        symbols.push_back(Match(lengthsToTry[n++ % 3], lowest));
        symbols.push_back({'.'});
        symbols.push_back(Match(lengthsToTry[n++ % 3], highest));
    }
    symbols.push_back(Match(256, 1));
    std::map<int, int> pos;
    for (int slot = 0; slot < 13; ++slot) pos[slot] = slot + 1;
    pos[13] = 13;
    const Bytes s = Stream({{FullPreTree(), FullCharLenTree(), Lengths(pos), symbols}});
    const Bytes expected = Reference(symbols);
    EXPECT_EQ(ExpandLH5(s, static_cast<int32_t>(expected.size())), expected);
}

// A source that delivers at most 7 bytes a read: no input chunk ever holds
// the eight bytes a decoding run loads, so every symbol takes the general
// path.
class TricklingSource : public rtl::TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int32_t Read(void* buffer, int32_t count) override { return TMemoryStream::Read(buffer, std::min(count, 7)); }
};

// Long streams take the fast decoding runs wherever their input and window
// allow, and the general path at chunk, block and window edges; a keyed
// entry's runs take the key with every load. All must give the reference
// bytes for codes of every length up to 16 (char/length) and 13 (position)
// bits, the longest symbol of 41 bits, and matches whose source lies just
// inside or just outside the reach of a copy's 16-byte steps: distances
// around 16, and sources ahead in the ring that end just before or at the
// bytes the match writes.
TEST(LH5Expand, DecodingRunsAndTheGeneralPathGiveTheSameBytes) {
    // Char/length: 9 symbols of 8 bits, 493 of 9, and one each of 10 to 15
    // bits and two of 16, among them literals and the shortest, a middle
    // and the longest match. Position: slot j of j + 1 bits, slot 13 of 13.
    std::map<int, int> charLen;
    for (int c = 0; c < 510; ++c) charLen[c] = 9;
    for (int c = 'a'; c <= 'i'; ++c) charLen[c] = 8;
    const int longCodes[] = {0xF0, 0xF1, 0xF2, 0xF3, 256, 300, 509, 0xF4};
    const int longLengths[] = {10, 11, 12, 13, 14, 15, 16, 16};
    for (int i = 0; i < 8; ++i) charLen[longCodes[i]] = longLengths[i];
    std::map<int, int> pos;
    for (int slot = 0; slot < 13; ++slot) pos[slot] = slot + 1;
    pos[13] = 13;

    uint32_t seed = 7;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::vector<Symbol> symbols;
    size_t produced = 0;
    while (produced < 60000) {
        const uint32_t kind = next(8);
        if (kind < 3) {
            const int literal = kind == 0 ? longCodes[next(4)] : static_cast<int>(next(256));
            symbols.push_back({static_cast<uint16_t>(literal)});
            ++produced;
            continue;
        }
        const int length = kind == 3 ? 256 : kind == 4 ? 3 : 3 + static_cast<int>(next(254));
        const auto at = static_cast<int>(produced % 8192);
        int distance;
        switch (next(6)) {
            case 0: distance = 14 + static_cast<int>(next(4)); break;           // 14..17
            case 1: distance = 1 + static_cast<int>(next(40)); break;           // short, overlapping
            case 2: distance = at + length + 30 + static_cast<int>(next(4)); break;  // ahead, around the steps' reach
            case 3: distance = at + 1 + static_cast<int>(next(3)); break;       // ahead, overlapping the writes
            case 4: distance = 8192 - static_cast<int>(next(2)); break;
            default: distance = 1 + static_cast<int>(next(8192)); break;
        }
        distance = std::clamp(distance, 1, 8192);
        symbols.push_back(Match(length, distance));
        produced += static_cast<size_t>(length);
    }
    const Bytes stored = Stream({{FullPreTree(), Lengths(charLen), Lengths(pos), symbols}});
    const Bytes expected = Reference(symbols);
    const auto size = static_cast<int32_t>(expected.size());
    EXPECT_EQ(ExpandLH5(stored, size), expected);

    const int32_t key = 0x0BADF00D;
    Bytes keyed = stored;
    for (size_t i = 0; i < keyed.size(); ++i) keyed[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    EXPECT_EQ(zrtest::Expand(kMethodLH5, keyed, size, key, true).output, expected);

    for (const bool locked : {false, true}) {
        const Bytes& input = locked ? keyed : stored;
        TricklingSource source(input.data(), static_cast<int64_t>(input.size()));
        rtl::TMemoryStream dest;
        TZRInstCompress engine(nullptr);
        engine.SetKey(key);
        uint32_t checksum = 0;
        engine.ProcessData(dest, source, static_cast<int32_t>(input.size()), size, kMethodLH5, checksum, true, locked);
        EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), expected) << locked;
    }
}

TEST(LH5Expand, MatchesBeforeTheFirstByteCopySpaces) {
    const std::vector<Symbol> symbols = {Match(5, 1), {'x'}, Match(3, 8192), Match(4, 4000), {'y'}, Match(3, 2)};
    const Bytes s = Stream({{FullPreTree(), FullCharLenTree(), FullPosTree(), symbols}});
    EXPECT_EQ(ExpandLH5(s, 17), Literals("     x       y y "));
}

TEST(LH5Expand, BlocksFollowOneAnotherAndLastMatchIsCopiedWhole) {
    const std::vector<Symbol> first = LiteralSymbols("hello, "), second = {{'w'}, {'o'}, Match(10, 2)};
    const Bytes s = Stream({{FullPreTree(), FullCharLenTree(), FullPosTree(), first},
                            {FullPreTree(), Lengths({{'w', 1}, {'o', 2}, {263, 2}}), Single(1), second}});
    // Asked for 10 bytes: the match that crosses the size is still whole.
    EXPECT_EQ(ExpandLH5(s, 10), Literals("hello, wowowowowowo"));
}

// Past the end of the input the decoder reads zero bits only as far as a
// stream of ours can need them (its 16-bit look-ahead); a header or symbols
// that need more end the expansion as a bad checksum, before the symbol
// that needed them is put.
TEST(LH5Expand, TruncatedInputEndsAsABadChecksum) {
    const Bytes ab = Stream({{FullPreTree(), FullCharLenTree(), FullPosTree(), LiteralSymbols("ab")}});
    EXPECT_EQ(ExpandLH5(ab, 2), Literals("ab"));
    // A symbol whose code lies past the end, a header cut short, no input.
    const struct {
        const char* what;
        Bytes stored;
        int32_t size;
    } cases[] = {
        {"symbols past the end", ab, 6},
        {"cut header", Bytes(ab.begin(), ab.begin() + 4), 2},
        {"no input", {}, 16 << 20},
        {"no input, size 1", {}, 1},
    };
    for (const auto& c : cases) {
        auto r = zrtest::ExpandCaught(kMethodLH5, c.stored, c.size);
        EXPECT_EQ(r.error, "Bad checksum during expansion -- data may be invalid") << c.what;
        EXPECT_TRUE(r.output.empty()) << c.what;
        EXPECT_TRUE(StorageReleased()) << c.what;
    }
}

// Counts beyond an alphabet read their extra lengths and ignore them, even
// lengths that would be refused inside the alphabet.
TEST(LH5Expand, CountsAboveTheAlphabetAreReadAndIgnored) {
    Tree pre = FullPreTree();
    for (int extra : {7, 0, 20}) pre.lengths.push_back(static_cast<uint8_t>(extra));  // count 22
    Tree pos = FullPosTree();
    pos.lengths.push_back(16);  // count 15
    Tree charLen = Lengths({{'y', 2}, {'z', 2}, {256, 1}, {510, 5}});  // count 511; index 510 is outside
    const std::vector<Symbol> symbols = {{'y'}, {'z'}, Match(3, 2), {'y'}};
    const Bytes s = Stream({{pre, charLen, pos, symbols}});
    EXPECT_EQ(ExpandLH5(s, 6), Literals("yzyzyy"));
}

// Zero runs in the char/length lengths may reach index 510 (like a count of
// 511), not beyond.
Bytes CharLenZeroRunStream(int run) {
    BitWriter w;
    w.Put(1, 16);
    PutSmallTree(w, FullPreTree(), 5, true);
    const auto pre = CanonicalCodes(FullPreTree().lengths);
    w.Put(500, 9);
    PutCode(w, pre[3]), PutCode(w, pre[3]);  // symbols 0 and 1: length 1
    PutCode(w, pre[2]), w.Put(static_cast<uint32_t>(run - 20), 9);
    PutSmallTree(w, Single(0), 4, false);
    w.Put(1, 1);  // symbol 1
    return w.bytes();
}

TEST(LH5Expand, CharLenZeroRunMayEndAtTheLastEntry) {
    EXPECT_EQ(ExpandLH5(CharLenZeroRunStream(509), 1), Bytes{1});
    EXPECT_THROW(ExpandLH5(CharLenZeroRunStream(510), 1), ELZHBadDecodeTable);
}

// Trees that pass a 16-bit sum test but cannot fill the tables, and trees
// that fail it: all refused, with the storage released.
TEST(LH5Expand, DamagedTreesRaiseBadDecodeTableAndReleaseStorage) {
    const std::vector<Symbol> two = {{'a'}, {'b'}};
    const Tree ab = Lengths({{'a', 1}, {'b', 1}});
    struct Case {
        const char* what;
        Block block;
    } cases[] = {
        {"incomplete pre-tree", {Lengths({{3, 1}}), ab, Single(0), two}},
        {"over-full position tree", {FullPreTree(), ab, Lengths({{0, 1}, {1, 1}, {2, 2}}), two}},
        {"length 17 beside a complete code", {FullPreTree(), ab, Lengths({{0, 1}, {1, 1}, {2, 17}}), two}},
        {"length 20 in the pre-tree", {Lengths({{3, 1}, {4, 1}, {5, 20}}), ab, Single(0), two}},
        {"no lengths set (sum 0)", {FullPreTree(), ab, Sent({0, 0, 0}), two}},
        {"sum 131072", {FullPreTree(), ab, Lengths({{0, 1}, {1, 1}, {2, 1}, {3, 1}}), two}},
        {"char/length sum 131072", {FullPreTree(), Lengths({{'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}}), Single(0), two}},
        {"pre-tree single 19", {Single(19), ab, Single(0), two}},
        {"pre-tree single 31", {Single(31), ab, Single(0), two}},
        {"char/length single 510", {Single(0), Single(510), Single(0), {}, 1}},
        {"char/length single 511", {Single(0), Single(511), Single(0), {}, 1}},
        {"position single 14", {Single(0), Single('a'), Single(14), {}, 1}},
        {"position single 15", {Single(0), Single('a'), Single(15), {}, 1}},
    };
    for (const auto& c : cases) {
        try {
            ExpandLH5(Stream({c.block}), 2);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ELZHBadDecodeTable& e) {
            EXPECT_EQ(std::string_view(e.Message()), "Bad decode table in archive!") << c.what;
        }
        EXPECT_TRUE(StorageReleased()) << c.what;
    }
}

// A locked entry whose tables fail reports a wrong key; the same entry
// unlocked reports the table.
TEST(LH5Expand, BadTableOfALockedEntryIsAnInvalidKey) {
    constexpr int32_t key = 0x5A3C0F11;
    const Bytes bad = Stream({{Single(19), Single('a'), Single(0), {}, 2}});
    auto entry = [&](const Bytes& plainStream, int32_t lockFlag, const std::string& plain) {
        zrtest::TestEntry e;
        e.name = "x";
        e.method = kMethodLH5;
        e.stored = plainStream;
        if (lockFlag == kLockWithXor)
            for (size_t i = 0; i < e.stored.size(); ++i) e.stored[i] ^= static_cast<uint8_t>(key >> (8 * (i % 4)));
        e.originalSize = static_cast<int32_t>(plain.size());
        e.checksum = static_cast<int32_t>(zrtest::ByteSum(Literals(plain)));
        e.lockFlag = lockFlag;
        return e;
    };
    zrtest::TempDir dir;
    auto expand = [&](const zrtest::TestEntry& e) {
        zrtest::WriteFile(dir / "a.zri", zrtest::BuildArchive({e}));
        TZRInstCompress engine(nullptr);
        engine.SetKey(key);
        rtl::TMemoryStream dest;
        engine.ExpandEntry((dir / "a.zri").c_str(), dest, "x");
        return Bytes(dest.Memory(), dest.Memory() + dest.Size());
    };
    EXPECT_EQ(expand(entry(kExampleAB, kLockWithXor, "ab")), Literals("ab"));
    EXPECT_THROW(expand(entry(bad, kLockWithXor, "aa")), EInvalidKey);
    EXPECT_THROW(expand(entry(bad, 0, "aa")), ELZHBadDecodeTable);
    EXPECT_TRUE(StorageReleased());
}

TEST(LH5Expand, AStopRequestEndsTheInputAndTheExpansionWhereItCame) {
    const Bytes plain = zrtest::WordSoup(120000, 99);
    const Bytes stored = zrtest::Compress(kMethodLH5, plain).output;
    ASSERT_GT(stored.size(), 3u * 8192);
    for (int stopAt : {1, 2}) {
        rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size())), dest;
        int calls = 0;
        auto handler = [&](int32_t& percent) {
            if (++calls == stopAt) percent = -1;
        };
        TZRInstCompress engine;
        engine.SetOnShowProgress(TShowProgressEvent::Of(&handler));
        uint32_t checksum = 0;
        // No chunk is read after the one the stop came with: the input ends
        // there, and with it the expansion.
        EXPECT_THROW(engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()),
                                        static_cast<int32_t>(plain.size()), kMethodLH5, checksum, true, false),
                     EBadChecksum);
        EXPECT_EQ(calls, stopAt);
        EXPECT_EQ(source.Position(), 8192 * stopAt);
        EXPECT_EQ(dest.Size() % 8192, 0);
        EXPECT_LT(dest.Size(), static_cast<int64_t>(plain.size()));
        EXPECT_TRUE(std::equal(dest.Memory(), dest.Memory() + dest.Size(), plain.begin()));
        if (stopAt == 2) {
            EXPECT_GE(dest.Size(), 8192);
        }
    }
}

TEST(LH5Expand, OutputGoesOutInFullBuffersAndOnceAtTheEnd) {
    // Records the size of every write.
    class WriteSizes : public rtl::TMemoryStream {
    public:
        int32_t Write(const void* buffer, int32_t count) override {
            sizes.push_back(count);
            return rtl::TMemoryStream::Write(buffer, count);
        }
        std::vector<int32_t> sizes;
    };
    for (size_t n : {size_t{8191}, size_t{8192}, size_t{8193}, size_t{50000}}) {
        const Bytes plain = zrtest::WordSoup(n, 99);
        const Bytes stored = zrtest::Compress(kMethodLH5, plain).output;
        rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size()));
        WriteSizes dest;
        uint32_t checksum = 0;
        TZRInstCompress engine;
        engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()), static_cast<int32_t>(n), kMethodLH5,
                           checksum, true, false);
        std::vector<int32_t> expected(n / 8192, 8192);
        if (n % 8192 != 0) expected.push_back(static_cast<int32_t>(n % 8192));
        EXPECT_EQ(dest.sizes, expected) << n;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.Memory())) << n;
        EXPECT_EQ(checksum, zrtest::ByteSum(plain)) << n;
    }
}

// A full window goes out when the first byte after it is put, after the
// symbol of that byte has been decoded. Here the decoding of that symbol
// (output byte 8192) is the first to need a new input byte, and the source
// delivers one byte per read, so that byte comes with a progress call of its
// own: the destination must still be empty then. Leading 2-bit symbols set
// the alignment; the symbol is a literal, or a match whose position code
// (not its char/length code) needs the byte.
TEST(LH5Expand, AFullWindowGoesOutOnlyAfterTheNextSymbolIsDecoded) {
    class OneByteReads : public rtl::TMemoryStream {
    public:
        using rtl::TMemoryStream::TMemoryStream;
        int32_t Read(void* buffer, int32_t count) override {
            return rtl::TMemoryStream::Read(buffer, std::min(count, 1));
        }
    };
    // 'x' in 1 bit, 'y' in 2, 'z' and a 3-byte match in 3; the match's slot 0 in 3.
    const Tree charLen = Lengths({{'x', 1}, {'y', 2}, {'z', 3}, {256, 3}});
    for (bool match : {false, true}) {
        // The bit that must start a new byte: 16 bits behind it are looked ahead.
        BitWriter probe;
        PutBlock(probe, {FullPreTree(), charLen, FullPosTree(), {}, 0});
        const size_t trigger = probe.bitCount() + 8192 + (match ? 3 : 0);
        const size_t shift = (8 - (trigger + 16) % 8) % 8;
        const size_t neededByte = (trigger + shift + 16) / 8;

        std::vector<Symbol> symbols(shift, Symbol{'y'});
        symbols.resize(8192, Symbol{'x'});
        symbols.push_back(match ? Match(3, 1) : Symbol{'z'});
        symbols.resize(symbols.size() + 40, Symbol{'y'});
        BitWriter w;
        PutBlock(w, {FullPreTree(), charLen, FullPosTree(), symbols});
        const Bytes stored = w.bytes();
        const Bytes plain = Reference(symbols);

        for (bool raise : {false, true}) {
            OneByteReads source(stored.data(), static_cast<int64_t>(stored.size()));
            rtl::TMemoryStream dest;
            std::vector<int64_t> destSizes;  // at each progress call, one per input byte
            auto handler = [&](int32_t&) {
                destSizes.push_back(dest.Size());
                if (raise && destSizes.size() == neededByte + 1) throw std::runtime_error("stopped by the handler");
            };
            TZRInstCompress engine;
            engine.SetOnShowProgress(TShowProgressEvent::Of(&handler));
            uint32_t checksum = 0;
            auto expand = [&] {
                engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()),
                                   static_cast<int32_t>(plain.size()), kMethodLH5, checksum, true, false);
            };
            const std::string what = std::string(match ? "match" : "literal") + (raise ? ", raising" : "");
            if (raise) {
                EXPECT_THROW(expand(), std::runtime_error) << what;
                EXPECT_EQ(dest.Size(), 0) << what;
                EXPECT_TRUE(StorageReleased()) << what;
                continue;
            }
            expand();
            EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), plain) << what;
            // Empty up to the call for the needed byte, the window out from the next call on.
            const auto firstWritten = std::find(destSizes.begin(), destSizes.end(), 8192);
            EXPECT_EQ(firstWritten - destSizes.begin(), static_cast<std::ptrdiff_t>(neededByte) + 1) << what;
            EXPECT_TRUE(std::all_of(destSizes.begin(), firstWritten, [](int64_t n) { return n == 0; })) << what;
            EXPECT_TRUE(std::all_of(firstWritten, destSizes.end(), [](int64_t n) { return n == 8192; })) << what;
        }
    }
}

TEST(LH5Expand, LockedEntriesAcrossChunksAndBlocks) {
    const Bytes plain = zrtest::WordSoup(200000, 99);
    const int32_t key = 0x5EED1234;
    const Bytes stored = zrtest::Compress(kMethodLH5, plain, key).output;
    const auto r = zrtest::Expand(kMethodLH5, stored, static_cast<int32_t>(plain.size()), key, true);
    EXPECT_EQ(r.output, plain);
    EXPECT_EQ(r.checksum, zrtest::ByteSum(plain));
}

}  // namespace

// The LZH method: its bitstream, adaptive model, decoder and encoder.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "codec_channel.h"
#include "errors.h"
#include "lzh/lzh_internal.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;
using zrtest::Noise;
using zrtest::Repeat;

namespace {

Bytes ExpandLZH(const Bytes& stored, int32_t destSize) { return zrtest::Expand(kMethodLZH, stored, destSize).output; }

Bytes CompressLZH(const Bytes& plain) { return zrtest::Compress(kMethodLZH, plain).output; }

// Heap bytes in use, as glibc counts them. A run's storage belongs to the
// run, so a run that failed half-way and one that finished alike must leave
// this where it was. Blocks the allocator keeps for reuse count as in use,
// so the figure settles only after a first run of the same kind. (The
// sanitizer builds bring an allocator of their own, whose leak check covers
// the same.)
size_t HeapInUse() { return mallinfo2().uordblks; }

// Runs run twice and expects the second to leave the heap as it found it.
template <typename Run>
void ExpectStorageReleased(Run run, const std::string& what) {
    run();
    const size_t before = HeapInUse();
    run();
    EXPECT_EQ(HeapInUse(), before) << what;
}

// ---- Known streams ---------------------------------------------------------

struct KnownStream {
    const char* what;
    Bytes plain;
    Bytes stored;
};

const std::vector<KnownStream>& KnownStreams() {
    static const std::vector<KnownStream> streams = {
        {"one literal from the fresh model", {65}, {0xE6, 0x80}},
        {"two literals", {65, 66}, {0xE6, 0xF3, 0x80}},
        {"literal then matches of 60, 60, 60 and 19 at distance 1", Repeat(0x78, 200),
         {0x04, 0x04, 0x00, 0x62, 0x00, 0x30, 0x80, 0x27, 0x00, 0x00}},
        // Symbol 256 (fresh code 1000 1100), position 59 (000 111011): a
        // match of 3 into the spaces before the first byte.
        {"three spaces", Repeat(' ', 3), {0x8C, 0x1D, 0x80}},
    };
    return streams;
}

TEST(LZHStream, KnownStreamsBothWays) {
    for (const auto& k : KnownStreams()) {
        auto packed = zrtest::Compress(kMethodLZH, k.plain);
        EXPECT_EQ(packed.output, k.stored) << k.what;
        EXPECT_EQ(packed.checksum, zrtest::ByteSum(k.plain)) << k.what;
        auto unpacked = zrtest::Expand(kMethodLZH, k.stored, static_cast<int32_t>(k.plain.size()));
        EXPECT_EQ(unpacked.output, k.plain) << k.what;
        EXPECT_EQ(unpacked.checksum, zrtest::ByteSum(k.plain)) << k.what;
    }
}

// The decoder stops after the first symbol that reaches the size, so the
// size asked for shows where the symbols end.
TEST(LZHStream, SymbolBoundariesShowThroughTheSize) {
    const Bytes x200 = KnownStreams()[2].stored;
    struct Case {
        Bytes stored;
        int32_t destSize;
        size_t produced;
    } const cases[] = {
        {x200, 1, 1},    {x200, 2, 61},    {x200, 61, 61}, {x200, 62, 121},
        {x200, 150, 181},  // a match is copied whole past the size
        {x200, 182, 200},  {KnownStreams()[3].stored, 1, 3},
    };
    for (const auto& c : cases) {
        Bytes out = ExpandLZH(c.stored, c.destSize);
        EXPECT_EQ(out, Repeat(c.stored == x200 ? 0x78 : ' ', c.produced)) << c.destSize;
    }
    // Three equal bytes other than spaces: a match would need three bytes
    // after the first, so all three are literals.
    Bytes xxx = CompressLZH(Repeat('x', 3));
    for (int32_t size = 1; size <= 3; ++size) EXPECT_EQ(ExpandLZH(xxx, size), Repeat('x', size)) << size;
}

TEST(LZHStream, PositionCodeTables) {
    const std::array<uint8_t, 64> codes = {
        0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
        0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
        0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
        0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    EXPECT_EQ(lzh::LZHPosCode, codes);
    std::array<int, 9> lengthCount{};
    for (int u = 0; u < 64; ++u) ++lengthCount[lzh::LZHPosCodeLen[u]];
    EXPECT_EQ(lengthCount, (std::array<int, 9>{0, 0, 0, 1, 3, 8, 12, 24, 16}));
    for (int b = 0; b < 256; ++b) {
        int u = lzh::LZHPosDecode[b];
        int len = lzh::LZHPosDecodeLen[b];
        ASSERT_EQ(len, lzh::LZHPosCodeLen[u]) << b;
        unsigned prefixMask = (0xFFu << (8 - len)) & 0xFF;
        EXPECT_EQ(b & prefixMask, lzh::LZHPosCode[u]) << b;
    }
}

TEST(LZHStream, EmptyAndZeroSized) {
    EXPECT_TRUE(CompressLZH({}).empty());
    // Nothing is read for a size of 0 or less.
    for (int32_t size : {0, -5}) {
        Bytes stored = {0xE6, 0x80};
        TZRInstCompress engine;
        rtl::TMemoryStream source(stored.data(), 2), dest;
        uint32_t checksum = 7;
        engine.ProcessData(dest, source, 2, size, kMethodLZH, checksum, true, false);
        EXPECT_EQ(source.Position(), 0) << size;
        EXPECT_EQ(dest.Size(), 0) << size;
        EXPECT_EQ(checksum, 0u) << size;
    }
}

// ---- Ring start ------------------------------------------------------------

TEST(LZHStream, RingStartsWithSpaces) {
    // Symbol 256 with position 4095 at the first write position copies the
    // three bytes at 4036 onward: positions no stream has written yet.
    EXPECT_EQ(ExpandLZH({0x8C, 0xFF, 0xFC}, 3), Repeat(' ', 3));
    // Input that begins with spaces: the first symbol is already a match.
    Bytes text = zrtest::FromString("        indented line\n        indented line\n");
    Bytes stored = CompressLZH(text);
    EXPECT_EQ(ExpandLZH(stored, 1).size(), 8u);
    EXPECT_EQ(ExpandLZH(stored, static_cast<int32_t>(text.size())), text);
}

// ---- The adaptive model -----------------------------------------------------

// The whole model: frequencies with the sentinel, children and parents.
std::vector<int> ModelSnapshot(const lzh::Model& model) {
    using namespace lzh;
    std::vector<int> m(model.ModelFreq, model.ModelFreq + kNodeCount + 1);
    m.insert(m.end(), model.ModelChild, model.ModelChild + kNodeCount);
    m.insert(m.end(), model.ModelParent, model.ModelParent + kLeafBase + kSymbolCount);
    return m;
}

class LZHModel : public ::testing::Test {
protected:
    void SetUp() override {
        model.Allocate();
        model.Init();
    }
    void TearDown() override { model.Free(); }

    // The code of a symbol as it is sent, first bit first.
    std::string CodeOf(int symbol) const {
        using namespace lzh;
        std::string code;
        for (int node = model.ModelParent[kLeafBase + symbol]; node != kRoot; node = model.ModelParent[node])
            code.insert(code.begin(), (node & 1) ? '1' : '0');
        return code;
    }

    unsigned LeafFreq(int symbol) const { return model.ModelFreq[model.ModelParent[lzh::kLeafBase + symbol]]; }

    // Sorted frequencies, sibling pairs, sums and links all agree.
    void ExpectConsistent() const {
        using namespace lzh;
        const uint16_t* ModelFreq = model.ModelFreq;
        const int16_t* ModelChild = model.ModelChild;
        const int16_t* ModelParent = model.ModelParent;
        int leaves = 0;
        for (int i = 0; i < kNodeCount; ++i) {
            if (i + 1 < kNodeCount) {
                ASSERT_LE(ModelFreq[i], ModelFreq[i + 1]) << i;
            }
            int c = ModelChild[i];
            if (c >= kLeafBase) {
                ++leaves;
                ASSERT_EQ(ModelParent[c], i);
                continue;
            }
            ASSERT_EQ(c % 2, 0) << i;
            ASSERT_EQ(ModelParent[c], i);
            ASSERT_EQ(ModelParent[c + 1], i);
            ASSERT_EQ(ModelFreq[i], ModelFreq[c] + ModelFreq[c + 1]) << i;
        }
        EXPECT_EQ(leaves, kSymbolCount);
        EXPECT_EQ(ModelFreq[kNodeCount], 0xFFFF);
        EXPECT_EQ(ModelParent[kRoot], 0);
    }

    lzh::Model model;
};

TEST_F(LZHModel, FreshCodes) {
    for (int s = 0; s < lzh::kSymbolCount; ++s) EXPECT_EQ(CodeOf(s).size(), s < 116 ? 9u : 8u) << s;
    EXPECT_EQ(CodeOf(116), "00000000");
    EXPECT_EQ(CodeOf(313), "11000101");
    EXPECT_EQ(CodeOf(0), "110001100");
    EXPECT_EQ(CodeOf(65), "111001101");
    EXPECT_EQ(model.ModelFreq[lzh::kRoot], 314);
    ExpectConsistent();
}

TEST_F(LZHModel, RebuildHalvesAfter32454Symbols) {
    using namespace lzh;
    std::vector<unsigned> weight(kSymbolCount, 1);
    zrtest::Lcg rng(1);
    for (int n = 0; n < 32454; ++n) {
        // Skewed: small symbols far more often, so frequencies differ widely.
        const uint32_t r = rng.Next();
        int s = static_cast<int>(r % 40) * static_cast<int>((r >> 8) % 8) % kSymbolCount;
        model.Update(s);
        ++weight[s];
    }
    ASSERT_EQ(model.ModelFreq[kRoot], 32768);
    for (int s = 0; s < kSymbolCount; ++s) ASSERT_EQ(LeafFreq(s), weight[s]) << s;
    ExpectConsistent();

    // The next symbol rebuilds first (halving, rounded up), then counts.
    model.Update(7);
    unsigned total = 0;
    for (int s = 0; s < kSymbolCount; ++s) {
        unsigned expected = (weight[s] + 1) / 2 + (s == 7 ? 1 : 0);
        EXPECT_EQ(LeafFreq(s), expected) << s;
        total += expected;
    }
    EXPECT_EQ(model.ModelFreq[kRoot], total);
    ExpectConsistent();
}

TEST_F(LZHModel, RebuildingTheFreshModelChangesNothing) {
    // Halving leaves every leaf at 1, and each new node goes above the
    // nodes of equal frequency: the fresh tree comes back node for node.
    using namespace lzh;
    const std::vector<int> fresh = ModelSnapshot(model);
    model.Rebuild();
    EXPECT_EQ(ModelSnapshot(model), fresh);
}

TEST_F(LZHModel, TiesGoToTheFarthestNode) {
    // All leaves have frequency 1: the first count moves symbol 0's leaf
    // past every one of them, to the highest leaf slot.
    model.Update(0);
    EXPECT_EQ(model.ModelParent[lzh::kLeafBase + 0], 313);
    EXPECT_EQ(model.ModelChild[0], lzh::kLeafBase + 313);
    EXPECT_EQ(model.ModelFreq[lzh::kRoot], 315);
    ExpectConsistent();
}

// Points the byte channel at memory, so that the bit-level operations run
// without ProcessData.
class MemoryChannel {
public:
    explicit MemoryChannel(Bytes input, size_t capacity = 256) : in_(std::move(input)), out_(capacity) {
        TCodecState& s = CodecState;
        s = TCodecState{};
        s.InBuffer = s.InPtr = in_.data();
        s.InEnd = in_.data() + in_.size();
        s.OutBuffer = s.OutPtr = out_.data();
        s.OutEnd = out_.data() + out_.size();
        s.OutputLeft = static_cast<int32_t>(capacity);
        s.PaddingLeft = kEndPaddingBytes;
    }
    ~MemoryChannel() { CodecState = TCodecState{}; }
    Bytes Output() const { return Bytes(out_.data(), static_cast<const uint8_t*>(CodecState.OutPtr)); }

private:
    Bytes in_;
    Bytes out_;
};

// Symbols 12 to 313 counted 99 times each, 0 to 11 with Fibonacci
// frequencies: symbol 0 ends up with a 17-bit code.
void PrimeForLongCodes(lzh::Model& model) {
    for (int s = 12; s < lzh::kSymbolCount; ++s)
        for (int i = 1; i < 100; ++i) model.Update(s);
    unsigned a = 1, b = 1;
    for (int s = 0; s < 12; ++s) {
        for (unsigned i = 1; i < a; ++i) model.Update(s);
        unsigned next = a + b;
        a = b;
        b = next;
    }
}

TEST_F(LZHModel, CodesLongerThan16BitsRoundTrip) {
    PrimeForLongCodes(model);
    ASSERT_GT(CodeOf(0).size(), 16u);
    const std::vector<int> symbols = {0, 300, 0, 1, 0, 255, 313, 0};
    Bytes coded;
    {
        MemoryChannel channel({});
        lzh::BitWriter out(CodecState);
        for (int s : symbols) lzh::EncodeSymbol(model, out, s);
        out.Flush();
        coded = channel.Output();
    }
    model.Init();
    PrimeForLongCodes(model);
    MemoryChannel channel(coded);
    lzh::BitReader in(CodecState);
    for (int s : symbols) EXPECT_EQ(in.DecodeSymbol(model), s);
}

TEST_F(LZHModel, CoderAndDecoderUpdateLikeThePlainUpdate) {
    // The coder and decoder count along the path their walk visits; over
    // skewed symbols, with moves at many levels and several rebuilds, the model
    // must end as the plain update alone leaves it.
    std::vector<int> symbols;
    zrtest::Lcg rng(7);
    for (int n = 0; n < 70000; ++n) {
        const uint32_t r = rng.Next();
        int s = static_cast<int>(r % 40) * static_cast<int>((r >> 8) % 8) % lzh::kSymbolCount;
        symbols.push_back(n % 3 == 0 ? static_cast<int>(r % lzh::kSymbolCount) : s);
    }
    for (int s : symbols) model.Update(s);
    const std::vector<int> expected = ModelSnapshot(model);

    model.Init();
    Bytes coded;
    {
        MemoryChannel channel({}, symbols.size() * 3);
        lzh::BitWriter out(CodecState);
        for (int s : symbols) lzh::EncodeSymbol(model, out, s);
        out.Flush();
        coded = channel.Output();
    }
    EXPECT_EQ(ModelSnapshot(model), expected);

    // Walking bit by bit, and with the table of the tree's top that the
    // expansion keeps current through every move.
    for (bool table : {false, true}) {
        if (table) model.AllocateTopTable();
        model.Init();
        MemoryChannel channel(coded);
        lzh::BitReader in(CodecState);
        for (size_t i = 0; i < symbols.size(); ++i) ASSERT_EQ(in.DecodeSymbol(model), symbols[i]) << i << table;
        EXPECT_EQ(ModelSnapshot(model), expected) << table;
    }
}

// ---- The match finder -----------------------------------------------------

class LZHMatchFinder : public ::testing::Test {
protected:
    void SetUp() override {
        finder.Allocate();
        finder.InitTree();
    }
    void TearDown() override { finder.Free(); }

    void Place(int pos, const std::string& text) { std::copy(text.begin(), text.end(), finder.LZHRing + pos); }

    int CommonPrefix(int a, int b) const {
        int k = 0;
        while (k < lzh::kMaxMatch && finder.LZHRing[a + k] == finder.LZHRing[b + k]) ++k;
        return k;
    }

    // Walks one tree in order, checking links, order and shared prefixes.
    void CheckSubtree(int node, int parent, std::vector<int>& inOrder) {
        using namespace lzh;
        if (node == kNil) return;
        ASSERT_EQ(finder.LZHParent[node], parent) << node;
        int expectedShared = parent >= kRingSize ? 1 : CommonPrefix(node, parent);
        ASSERT_EQ(finder.LZHShared[node], expectedShared) << node;
        CheckSubtree(finder.LZHLeft[node], node, inOrder);
        inOrder.push_back(node);
        CheckSubtree(finder.LZHRight[node], node, inOrder);
    }

    void ExpectConsistentTrees() {
        using namespace lzh;
        for (int root = kRootBase; root < kRootBase + kRootCount; ++root) {
            std::vector<int> inOrder;
            CheckSubtree(finder.LZHRight[root], root, inOrder);
            for (size_t i = 1; i < inOrder.size(); ++i) {
                const uint8_t* a = finder.LZHRing + inOrder[i - 1];
                const uint8_t* b = finder.LZHRing + inOrder[i];
                ASSERT_TRUE(std::lexicographical_compare(a, a + kMaxMatch, b, b + kMaxMatch)) << root;
            }
        }
    }

    lzh::MatchFinder finder;
};

TEST_F(LZHMatchFinder, NearestOfEqualMatchesWins) {
    // The nearer string is met first on the search path, the farther later.
    Place(250, "abcX");
    Place(100, "abcY");
    Place(300, "abcZ");
    finder.InsertString(250);
    finder.InsertString(100);
    finder.InsertString(300);
    EXPECT_EQ(finder.LZHMatchLen, 3);
    EXPECT_EQ(finder.LZHMatchPos, 300 - 250 - 1);
    // A longer match wins over a nearer one.
    Place(400, "abcYq");
    finder.InsertString(400);
    EXPECT_EQ(finder.LZHMatchLen, 4);
    EXPECT_EQ(finder.LZHMatchPos, 400 - 100 - 1);
}

TEST_F(LZHMatchFinder, FullMatchReplacesTheOldNode) {
    Place(100, std::string(60, 'q'));
    Place(300, std::string(60, 'q'));
    finder.InsertString(100);
    finder.InsertString(300);
    EXPECT_EQ(finder.LZHMatchLen, 60);
    EXPECT_EQ(finder.LZHMatchPos, 199);
    EXPECT_EQ(finder.LZHParent[100], lzh::kNil);
    EXPECT_NE(finder.LZHParent[300], lzh::kNil);
    ExpectConsistentTrees();
}

TEST_F(LZHMatchFinder, TreesStayOrderedWhileTheRingSlides) {
    // Two letters give long shared prefixes and deep trees, so every way of
    // deleting a node is taken many times.
    using namespace lzh;
    zrtest::Lcg rng(5);
    auto next = [&] { return static_cast<uint8_t>(rng.Next() % 7 == 0 ? 'b' : 'a'); };
    for (int i = 0; i < kRingStorageSize; ++i) finder.LZHRing[i] = next();
    for (int i = 0; i < kMaxMatch - 1; ++i) finder.LZHRing[kRingSize + i] = finder.LZHRing[i];
    int s = 0;
    int r = kFirstWritePos;
    for (int i = 1; i <= kMaxMatch; ++i) finder.InsertString(r - i);
    finder.InsertString(r);
    for (int step = 1; step <= 12000; ++step) {
        finder.DeleteString(s);
        finder.LZHRing[s] = next();
        if (s < kMaxMatch - 1) finder.LZHRing[s + kRingSize] = finder.LZHRing[s];
        s = (s + 1) & kRingMask;
        r = (r + 1) & kRingMask;
        finder.InsertString(r);
        if (step % 3000 == 0) ExpectConsistentTrees();
    }
}

TEST_F(LZHMatchFinder, AddStringBuildsTheSameTreesAsInsertString) {
    // The coder tracks the match only for the string it codes next; the
    // strings that just join the trees must leave them exactly as
    // InsertString does, so that later matches come out the same.
    using namespace lzh;
    auto slide = [this](bool addMost, std::vector<int>& matches) {
        finder.InitTree();
        zrtest::Lcg rng(11);
        // Long runs give full matches; the odd letter, deep trees.
        auto next = [&] { return static_cast<uint8_t>(rng.Next() % 16 == 0 ? 'b' : 'a'); };
        for (int i = 0; i < kRingStorageSize; ++i) finder.LZHRing[i] = next();
        int s = 0;
        int r = kFirstWritePos;
        for (int step = 0; step < 9000; ++step) {
            finder.DeleteString(s);
            finder.LZHRing[s] = next();
            if (s < kMaxMatch - 1) finder.LZHRing[s + kRingSize] = finder.LZHRing[s];
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (addMost && step % 5 != 0) {
                finder.AddString(r);
            } else {
                finder.InsertString(r);
                // Without a match, the position is left from earlier calls.
                if (step % 5 == 0) matches.insert(matches.end(), {finder.LZHMatchLen, finder.LZHMatchLen ? finder.LZHMatchPos : -1});
            }
        }
        std::vector<int> trees(finder.LZHLeft, finder.LZHLeft + kRingSize + 1);
        trees.insert(trees.end(), finder.LZHRight, finder.LZHRight + kRootBase + kRootCount);
        trees.insert(trees.end(), finder.LZHParent, finder.LZHParent + kRingSize);
        trees.insert(trees.end(), finder.LZHShared, finder.LZHShared + kRingSize);
        return trees;
    };
    std::vector<int> insertMatches, addMatches;
    std::vector<int> insertTrees = slide(false, insertMatches);
    std::vector<int> addTrees = slide(true, addMatches);
    EXPECT_EQ(addTrees, insertTrees);
    EXPECT_EQ(addMatches, insertMatches);
    ExpectConsistentTrees();
}

// ---- Budgets, failures and storage -------------------------------------------

TEST(LZHStream, OutputBudgetSmallerThanTheCodedSize) {
    const KnownStream& k = KnownStreams()[2];  // 200 bytes into 10
    for (int32_t budget : {10, 9, 5}) {
        auto run = [&k, budget] {
            TZRInstCompress engine;
            engine.SetCompressMargin(200 - budget);
            rtl::TMemoryStream source(k.plain.data(), 200), dest;
            uint32_t checksum = 12345;
            if (budget >= 10) {
                engine.ProcessData(dest, source, 200, 0, kMethodLZH, checksum, false, false);
                EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), k.stored);
                return;
            }
            try {
                engine.ProcessData(dest, source, 200, 0, kMethodLZH, checksum, false, false);
                ADD_FAILURE() << "no exception with budget " << budget;
            } catch (const EUnableToCompress& e) {
                EXPECT_EQ(std::string(e.Message().c_str()), "Could not compress data");
            }
            EXPECT_EQ(dest.Size(), 0) << budget;
            EXPECT_EQ(checksum, 12345u) << budget;
        };
        ExpectStorageReleased(run, "budget " + std::to_string(budget));
    }
}

// A destination that accepts nothing: the first full output buffer fails.
class RefusingStream : public rtl::TMemoryStream {
public:
    int32_t Write(const void*, int32_t) override { return 0; }
};

TEST(LZHStream, StorageReleasedOnEveryPath) {
    const Bytes plain = Noise(20000, 3);
    const Bytes stored = CompressLZH(plain);
    ExpectStorageReleased([&] { EXPECT_EQ(CompressLZH(plain), stored); }, "compress");
    ExpectStorageReleased([&] { EXPECT_EQ(ExpandLZH(stored, 20000), plain); }, "expand");
    ExpectStorageReleased(
        [&] {
            TZRInstCompress engine;
            rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size()));
            RefusingStream dest;
            uint32_t checksum = 0;
            EXPECT_ANY_THROW(engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()), 20000,
                                                kMethodLZH, checksum, true, false));
        },
        "refused output");
}

// ---- Stop requests -----------------------------------------------------------

struct StopAt {
    int call;
    int calls = 0;
    void operator()(int32_t& percent) {
        if (++calls >= call) percent = -1;
    }
};

TEST(LZHStream, StopRequestEndsTheDecoderAsMissingInput) {
    Bytes plain = zrtest::HeaderText(20000, 5);
    Bytes stored = CompressLZH(plain);
    ExpectStorageReleased(
        [&stored] {
            StopAt stop{1};
            TZRInstCompress engine;
            engine.SetOnShowProgress(TShowProgressEvent::Of(&stop));
            rtl::TMemoryStream source(stored.data(), static_cast<int64_t>(stored.size())), dest;
            uint32_t checksum = 0;
            // Bytes fetched after the stop read as 0, like input that is
            // missing, and end the expansion as soon as the padding is used up.
            EXPECT_THROW(engine.ProcessData(dest, source, static_cast<int32_t>(stored.size()), 20000, kMethodLZH,
                                            checksum, true, false),
                         EBadChecksum);
            EXPECT_EQ(stop.calls, 1);
            EXPECT_EQ(dest.Size(), 0);
        },
        "stopped expansion");
}

TEST(LZHStream, StopRequestEndsTheEncoderInputForGood) {
    Bytes plain = Noise(20000, 9);
    // Stopped at the second chunk: the first 8192 bytes are coded and only
    // they count in the checksum, although the stopped chunk stays buffered.
    StopAt stop{2};
    TZRInstCompress engine;
    engine.SetOnShowProgress(TShowProgressEvent::Of(&stop));
    engine.SetCompressMargin(20000 - 0x7FFFFFFF);
    rtl::TMemoryStream source(plain.data(), 20000), dest;
    uint32_t checksum = 0;
    engine.ProcessData(dest, source, 20000, 0, kMethodLZH, checksum, false, false);
    Bytes first(plain.begin(), plain.begin() + 8192);
    EXPECT_EQ(checksum, zrtest::ByteSum(first));
    Bytes stored(dest.Memory(), dest.Memory() + dest.Size());
    EXPECT_EQ(ExpandLZH(stored, 8192), first);
}

// ---- Round trips ---------------------------------------------------------------

// Returns the coded size.
size_t ExpectRoundTrip(const Bytes& plain, const std::string& what) {
    auto packed = zrtest::Compress(kMethodLZH, plain);
    EXPECT_EQ(packed.checksum, zrtest::ByteSum(plain)) << what;
    auto unpacked = zrtest::Expand(kMethodLZH, packed.output, static_cast<int32_t>(plain.size()));
    EXPECT_TRUE(unpacked.output == plain) << what << ": " << plain.size() << " bytes";
    EXPECT_EQ(unpacked.checksum, zrtest::ByteSum(plain)) << what;
    return packed.output.size();
}

TEST(LZHRoundTrip, SyntheticInputs) {
    Bytes everyValue;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v) everyValue.push_back(static_cast<uint8_t>(round == 1 ? 255 - v : v));
    Bytes runs;
    for (int len = 1; len < 200; ++len) runs.insert(runs.end(), static_cast<size_t>(len), static_cast<uint8_t>(len));
    // Blocks repeated at the farthest distances the ring allows.
    Bytes farRepeats = Noise(4030, 11);
    farRepeats.insert(farRepeats.end(), farRepeats.begin(), farRepeats.end());
    Bytes ringWide = Noise(4096, 12);
    ringWide.insert(ringWide.end(), ringWide.begin(), ringWide.end());
    const struct {
        const char* what;
        Bytes plain;
    } cases[] = {
        {"one byte", {0}},
        {"two bytes", {255, 0}},
        {"59 bytes", Noise(59, 1)},
        {"61 bytes", Noise(61, 2)},
        {"every byte value", everyValue},
        {"long run of zeros", Repeat(0, 300000)},
        {"long run of spaces", Repeat(' ', 70000)},
        {"runs of every length", runs},
        {"incompressible", Noise(100000, 4)},
        {"repeats at distance 4030", farRepeats},
        {"repeats at distance 4096", ringWide},
    };
    for (const auto& c : cases) ExpectRoundTrip(c.plain, c.what);
}

TEST(LZHRoundTrip, HeaderText) {
    Bytes text = zrtest::HeaderText(3u << 20, 1);
    // The match finder works: source text shrinks to well under half.
    EXPECT_LT(ExpectRoundTrip(text, "header text"), text.size() * 35 / 100);
}

TEST(LZHRoundTrip, ProgramBinary) {
    Bytes program = zrtest::ProgramBinary(3u << 20, 1);
    EXPECT_LT(ExpectRoundTrip(program, "program binary"), program.size() * 70 / 100);
}

// ---- Damaged input ---------------------------------------------------------------

// Whatever the input, the decoder produces the size asked for, plus at most
// the rest of its last match, or it runs out of input and ends with a bad
// checksum, having written no more than that.
void ExpectSizedOutput(const Bytes& stored, int32_t destSize, const std::string& what) {
    auto r = zrtest::ExpandCaught(kMethodLZH, stored, destSize);
    EXPECT_LT(r.output.size(), static_cast<size_t>(destSize) + lzh::kMaxMatch) << what;
    if (r.error.empty()) {
        EXPECT_GE(r.output.size(), static_cast<size_t>(destSize)) << what;
    } else {
        EXPECT_EQ(r.error, "Bad checksum during expansion -- data may be invalid") << what;
    }
}

TEST(LZHDamaged, TruncatedStreams) {
    Bytes plain = zrtest::HeaderText(50000, 6);
    Bytes stored = CompressLZH(plain);
    for (size_t keep : {size_t{0}, size_t{1}, stored.size() / 2}) {
        Bytes cut(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(keep));
        auto r = zrtest::ExpandCaught(kMethodLZH, cut, 50000);
        EXPECT_EQ(r.error, "Bad checksum during expansion -- data may be invalid") << keep;
        // Only full output buffers have gone out, and what the intact part
        // encodes is right.
        EXPECT_EQ(r.output.size() % 8192, 0u) << keep;
        EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), plain.begin())) << keep;
        if (keep == stored.size() / 2) {
            EXPECT_GE(r.output.size(), 8192u);
        }
    }
    // One missing byte is within the padding allowed: decoding ends on zero bits.
    auto r = zrtest::ExpandCaught(kMethodLZH, Bytes(stored.begin(), stored.end() - 1), 50000);
    EXPECT_EQ(r.error, "");
    EXPECT_GE(r.output.size(), 50000u);
}

TEST(LZHDamaged, CorruptedAndRandomStreams) {
    Bytes plain = zrtest::HeaderText(50000, 7);
    Bytes stored = CompressLZH(plain);
    zrtest::Lcg rng(99);
    for (int trial = 0; trial < 20; ++trial) {
        Bytes damaged = stored;
        for (int flips = 0; flips <= trial % 4; ++flips) {
            const size_t at = rng.Next() % damaged.size();
            damaged[at] ^= static_cast<uint8_t>(1u << (rng.Next() % 8));
        }
        ExpectSizedOutput(damaged, 50000, "trial " + std::to_string(trial));
    }
    for (uint32_t s = 1; s <= 5; ++s) ExpectSizedOutput(Noise(5000 * s, s + 40), 70000, "noise");
    ExpectSizedOutput(Repeat(0xFF, 3000), 70000, "all ones");
}

// ---- Through zrpack ----------------------------------------------------------------

TEST(LZHStream, ZrpackRawReproducesTheVectors) {
    zrtest::TempDir dir;
    for (const auto& k : KnownStreams()) {
        zrtest::WriteFile(dir / "plain", k.plain);
        auto c = zrtest::RunZrpack({"raw", "compress", "--method", "LZH", (dir / "plain").string(),
                                    (dir / "packed").string()});
        ASSERT_EQ(c.exitCode, 0) << c.err;
        EXPECT_EQ(zrtest::ReadFile(dir / "packed"), k.stored) << k.what;
        zrtest::WriteFile(dir / "stored", k.stored);
        auto e = zrtest::RunZrpack({"raw", "expand", "--method", "LZH", "--size", std::to_string(k.plain.size()),
                                    (dir / "stored").string(), (dir / "out").string()});
        ASSERT_EQ(e.exitCode, 0) << e.err;
        EXPECT_EQ(zrtest::ReadFile(dir / "out"), k.plain) << k.what;
    }
}

}  // namespace

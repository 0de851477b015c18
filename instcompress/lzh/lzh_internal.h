// Internals of the LZH method shared by its decoder and encoder: constants,
// the adaptive model, the bit input and output, the match finder and the
// position code.
// Names the format's description gives (ModelFreq, LZHRing, ...) keep its
// spelling; constants of our own are k-prefixed.
#pragma once

#include <array>
#include <cstdint>

#include "codec_channel.h"

namespace instcompress::lzh {

constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;
constexpr int kMaxMatch = 60;
constexpr int kMinMatch = 3;
constexpr int kFirstWritePos = kRingSize - kMaxMatch;  // 4036
// The encoder mirrors the ring's first bytes behind its end so that every
// string of kMaxMatch bytes lies contiguous in memory.
constexpr int kRingStorageSize = kRingSize + kMaxMatch;

constexpr int kSymbolCount = 256 + kMaxMatch - kMinMatch + 1;  // 314
constexpr int kMatchSymbolBias = 256 - kMinMatch;              // length = symbol - 253
constexpr int kNodeCount = 2 * kSymbolCount - 1;               // 627
constexpr int kRoot = kNodeCount - 1;                          // 626
constexpr int kLeafBase = kNodeCount;  // child entries >= 627 are leaves, 627 + symbol
constexpr uint16_t kFreqLimit = 0x8000;
// ModelFreq runs on past its sentinel, so that a scan may read a vector at a
// time. One of those entries counts for the spare node, which fills the
// table's paths below their end: the decoder sets it to 0 before each
// symbol, and the entry after it stays 0xFFFF, so the spare node never
// looks as if it would move.
constexpr int kFreqPadding = 8;
constexpr int kSpareNode = kNodeCount + 2;
// A path below the root holds at most one leaf and the 312 other internal
// nodes.
constexpr int kMaxDepth = kSymbolCount;

// Match finder: nodes are ring positions, kNil marks a missing node and its
// parent slot absorbs writes for missing children; roots follow it.
constexpr int kNil = kRingSize;  // 4096
constexpr int kRootBase = kNil + 1;
constexpr int kRootCount = 4096;

// The launchers expand LZH only for archives from elsewhere and must stay
// small: they take the input a byte at a time, as the format describes it,
// walk every code bit by bit, update the model by its plain climb and keep
// no table of the tree's top.
#ifdef ZR_EXPAND_ONLY
constexpr bool kFastDecoder = false;
#else
constexpr bool kFastDecoder = true;
#endif

// Every piece of state below belongs to one run of LZHExpand or LZHCompress,
// which holds it and hands it on by reference: runs on different threads
// share nothing, and the loops reach their state without thread-local
// storage, whose every use costs a call where the compiler emulates it
// (mingw-w64). Arrays are on the heap while the run lasts; Free releases
// whatever of them is allocated and is safe at any time.

// The decoder's table of the tree's top: for the next kTopBits code bits,
// the nodes the walk passes from the root's child down, at most kTopBits of
// them, ending at a leaf's node or at depth kTopBits; the spare node fills
// the path's other slots. LZHTopPlace gives each node the table reaches
// above that depth its code as (1 << length) | code, 0 for every other
// node; a move of such a node, which changes what hangs below it, refills
// its part of the table at once. A fresh or rebuilt model empties
// LZHTopPlace and sets LZHTopStale, and the decoder builds the table anew.
constexpr int kTopBits = 7;
struct LZHTopEntry {
    int16_t path[kTopBits];
    uint8_t depth;
};

class TopTable {
public:
    // For the model whose ModelChild is given, which outlives the table.
    void Allocate(const int16_t* modelChild);
    void Free();
    bool Allocated() const { return LZHTopTable != nullptr; }
    // No node is in the table; the next symbol builds it first.
    void Forget();
    void Build();
    // After nodes x and y have exchanged what hangs below them, at least one
    // of them being in the table.
    void Refill(int x, int y);

    LZHTopEntry* LZHTopTable = nullptr;  // 1 << kTopBits
    uint16_t* LZHTopPlace = nullptr;     // 627; null when no table is kept
    bool LZHTopStale = true;

private:
    struct Range;
    void SpreadEntry(LZHTopEntry& entry, int length, unsigned code);
    void FillBelow(int first, int length, unsigned code, LZHTopEntry& entry);
    Range RangeOf(unsigned place) const;
    void ForgetBelow(const Range& range);
    void RefillBelow(int node, const Range& range);

    const int16_t* child_ = nullptr;
};

// The adaptive Huffman model that the decoder and encoder update alike.
class Model {
public:
    void Allocate();
    // The decoder's table, kept current from then on.
    void AllocateTopTable();
    void Free();

    void Init();
    void Update(int symbol);
    // The same update after a walk down the code has counted every node of
    // its path, given the depth nodes from the root's child down to the
    // symbol's leaf and the index in path of the lowest node that moves (-1
    // if none).
    void UpdateAlong(int symbol, const int16_t* path, int depth, int lowestMove);
    void Rebuild();

    uint16_t* ModelFreq = nullptr;   // 636: node frequencies; from 627 on sentinels and the spare node
    int16_t* ModelChild = nullptr;   // 628: first child of a node, or 627 + symbol
    int16_t* ModelParent = nullptr;  // 942: parent of a node; at 627 + symbol, its leaf
    TopTable top;                    // the decoder's, where allocated

private:
    void LinkParents();
    void CountUpFrom(int x);
};

// Whether counting a node of a symbol's path moves it, given that no node
// below it has moved: it has the frequency of the node after it. That node
// is never one below it (children come before their parent in the order),
// and if it is one above, it differs before or after being counted.
inline bool LZHNodeWillMove(const uint16_t* freq, unsigned node) { return freq[node] == freq[node + 1]; }

// The ring of a run: 4156 bytes. Every byte, the mirrored tail included,
// starts as a space, so that even damaged streams and short inputs only
// ever read set bytes.
void AllocateRing(uint8_t*& ring);

// Bit input one read at a time, for callers outside LZHExpand, which keeps
// its bits in a faster form of its own. Reads through channel, which the
// reader holds for its lifetime.
class BitReader {
public:
    explicit BitReader(TCodecState& channel) : channel_(channel) {}
    unsigned ReadBit();
    unsigned ReadOctet();
    unsigned ReadBits(int n);
    int DecodeSymbol(Model& model);
    int DecodePosition();

    uint16_t LZHInBits = 0;
    uint8_t LZHInBitCount = 0;

private:
    template <typename Read>
    auto WithBitInput(Read read);

    TCodecState& channel_;
};

// Bit output, written through channel, which the writer holds for its
// lifetime.
class BitWriter {
public:
    explicit BitWriter(TCodecState& channel) : channel_(channel) {}
    void WriteBits(int n, uint16_t code);
    void Flush();

    uint16_t LZHOutBits = 0;
    uint8_t LZHOutBitCount = 0;

private:
    TCodecState& channel_;
};

void EncodeSymbol(Model& model, BitWriter& out, int symbol);
void EncodePosition(BitWriter& out, int position);

// The encoder's match finder: the ring and the trees of its strings.
class MatchFinder {
public:
    // Allocates the ring (filled with spaces) and the trees.
    void Allocate();
    void Free();
    void InitTree();
    // Hangs the string at r in its tree and leaves its longest match.
    void InsertString(int r);
    // InsertString without the match: for strings whose match goes unused.
    void AddString(int r);
    void DeleteString(int p);

    uint8_t* LZHRing = nullptr;    // 4156
    int16_t* LZHLeft = nullptr;    // 4097
    int16_t* LZHRight = nullptr;   // 8194
    int16_t* LZHParent = nullptr;  // 4098
    uint8_t* LZHShared = nullptr;  // 4098
    uint16_t LZHMatchLen = 0;
    uint16_t LZHMatchPos = 0;

private:
    template <bool kFindMatch>
    void AddToTree(int r);
    int CommonPrefix(int a, int b, int from) const;
    void SetShared(int a, int b, int n);
    void LiftShared(int a, int x, int y);
    void ReplaceChild(int p, int q);
    void ReplaceNode(int p, int r);
};

// Position code: a prefix code for the upper six bits u of a position,
// canonical in increasing u, left-aligned in a byte.
struct LZHPositionTables {
    std::array<uint8_t, 64> codeLen{};
    std::array<uint8_t, 64> code{};
    std::array<uint8_t, 256> decode{};
    std::array<uint8_t, 256> decodeLen{};
};

constexpr uint8_t PositionCodeLength(int u) {
    return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr LZHPositionTables MakePositionTables() {
    LZHPositionTables t;
    unsigned value = 0;
    int len = PositionCodeLength(0);
    for (int u = 0; u < 64; ++u) {
        if (u > 0) {
            int next = PositionCodeLength(u);
            value = (value + 1) << (next - len);
            len = next;
        }
        t.codeLen[u] = static_cast<uint8_t>(len);
        t.code[u] = static_cast<uint8_t>(value << (8 - len));
        // Every byte that begins with this code decodes to u.
        for (unsigned tail = 0; tail < (1u << (8 - len)); ++tail) {
            t.decode[t.code[u] | tail] = static_cast<uint8_t>(u);
            t.decodeLen[t.code[u] | tail] = static_cast<uint8_t>(len);
        }
    }
    return t;
}

inline constexpr LZHPositionTables kPositionTables = MakePositionTables();
inline constexpr const std::array<uint8_t, 64>& LZHPosCodeLen = kPositionTables.codeLen;
inline constexpr const std::array<uint8_t, 64>& LZHPosCode = kPositionTables.code;
inline constexpr const std::array<uint8_t, 256>& LZHPosDecode = kPositionTables.decode;
inline constexpr const std::array<uint8_t, 256>& LZHPosDecodeLen = kPositionTables.decodeLen;

}  // namespace instcompress::lzh

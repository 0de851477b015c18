// Internals of the LZH method shared by its decoder and encoder: constants,
// the per-thread work storage, the adaptive model and the position code.
// Names the format's description gives (ModelFreq, LZHRing, ...) keep its
// spelling; constants of our own are k-prefixed.
#pragma once

#include <array>
#include <cstdint>

#include "codec_storage.h"
#include "rtl/heap_array.h"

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

// Work storage, allocated per run and released by LZHFreeStorage.
extern ZR_CODEC_STORAGE uint16_t* ModelFreq;   // 636: node frequencies; from 627 on sentinels and the spare node
extern ZR_CODEC_STORAGE int16_t* ModelChild;   // 628: first child of a node, or 627 + symbol
extern ZR_CODEC_STORAGE int16_t* ModelParent;  // 942: parent of a node; at 627 + symbol, its leaf
extern ZR_CODEC_STORAGE uint8_t* LZHRing;      // 4156
extern ZR_CODEC_STORAGE int16_t* LZHLeft;      // 4097
extern ZR_CODEC_STORAGE int16_t* LZHRight;     // 8194
extern ZR_CODEC_STORAGE int16_t* LZHParent;    // 4098
extern ZR_CODEC_STORAGE uint8_t* LZHShared;    // 4098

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
extern ZR_CODEC_STORAGE LZHTopEntry* LZHTopTable;  // 1 << kTopBits
extern ZR_CODEC_STORAGE uint16_t* LZHTopPlace;     // 627; null when no table is kept
extern ZR_CODEC_STORAGE bool LZHTopStale;

extern ZR_CODEC_STORAGE uint16_t LZHInBits;
extern ZR_CODEC_STORAGE uint8_t LZHInBitCount;
extern ZR_CODEC_STORAGE uint16_t LZHOutBits;
extern ZR_CODEC_STORAGE uint8_t LZHOutBitCount;
extern ZR_CODEC_STORAGE uint16_t LZHMatchLen;
extern ZR_CODEC_STORAGE uint16_t LZHMatchPos;

// Allocation of the model and ring (both directions) and of the match
// finder (encoder only).
void LZHAllocateModelStorage();
void LZHAllocateMatchStorage();
// The decoder's table of the tree's top.
void LZHAllocateTopStorage();
void LZHBuildTopTable();
// After nodes x and y have exchanged what hangs below them, at least one of
// them being in the table.
void LZHRefillTopTable(int x, int y);
void LZHFreeStorage();
// Every ring byte, the mirrored tail included, starts as a space, so that
// even damaged streams and short inputs only ever read set bytes.
void LZHClearRing();


void LZHInitModel();
void LZHUpdateModel(int symbol);
// Whether counting a node of a symbol's path moves it, given that no node
// below it has moved: it has the frequency of the node after it. That node
// is never one below it (children come before their parent in the order),
// and if it is one above, it differs before or after being counted.
inline bool LZHNodeWillMove(const uint16_t* freq, unsigned node) { return freq[node] == freq[node + 1]; }
// The same update after a walk down the code has counted every node of its
// path, given the depth nodes from the root's child down to the symbol's
// leaf and the index in path of the lowest node that moves (-1 if none).
void LZHUpdateModelAlong(int symbol, const int16_t* path, int depth, int lowestMove);
void LZHRebuildModel();

// Decoder.
unsigned LZHReadBit();
unsigned LZHReadOctet();
unsigned LZHReadBits(int n);
int LZHDecodeSymbol();
int LZHDecodePosition();

// Encoder.
void LZHInitTree();
void LZHInsertString(int r);
// LZHInsertString without the match: for strings whose match goes unused.
void LZHAddString(int r);
void LZHDeleteString(int p);
void LZHWriteBits(int n, uint16_t code);
void LZHEncodeSymbol(int symbol);
void LZHEncodePosition(int position);
void LZHFlushBits();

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

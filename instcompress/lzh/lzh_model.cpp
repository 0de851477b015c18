// The adaptive Huffman model that the decoder and encoder update alike after
// every symbol. Nodes are kept in order of frequency; the two children of a
// node sit side by side, the first at an even index.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

namespace {

constexpr uint16_t kFreqSentinel = 0xFFFF;

// The last node of the block of nodes from x on whose frequency is below k
// (the sentinel ends every block).
#if defined(__SSE2__) && !defined(ZR_EXPAND_ONLY)
inline int LastBelow(const uint16_t* freq, int x, unsigned k) {
    // Eight frequencies a step, compared as unsigned through the sign flip,
    // so that the block's length costs no foreseeable branch. The storage
    // runs kFreqPadding entries past the sentinel.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(k)), flip);
    int y = x - 1;
    for (;;) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + y + 1));
        const auto below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(limit, _mm_xor_si128(f, flip))));
        const int run = __builtin_ctz(~below) / 2;  // bit 16 is clear: at most 8
        y += run;
        if (run < 8) return y;
    }
}
#else
inline int LastBelow(const uint16_t* freq, int x, unsigned k) {
    int y = x - 1;
    while (freq[y + 1] < k) ++y;
    return y;
}
#endif

}  // namespace

// Points the children of every node back at it (and each symbol at its leaf).
void Model::LinkParents() {
    int16_t* child = ModelChild;
    int16_t* parent = ModelParent;
    for (int i = 0; i < kNodeCount; ++i) {
        int c = child[i];
        parent[c] = static_cast<int16_t>(i);
        if (c < kLeafBase) parent[c + 1] = static_cast<int16_t>(i);
    }
}

// Counts x and every node above it. A node that outgrows its neighbour
// first moves past every node that had its old frequency (the sentinel ends
// the scan), so the order holds again.
void Model::CountUpFrom(int x) {
    uint16_t* freq = ModelFreq;
    int16_t* child = ModelChild;
    int16_t* parent = ModelParent;
    // Null where no table is kept (the launchers keep none).
    const uint16_t* topPlace = kFastDecoder ? top.LZHTopPlace : nullptr;
    do {
        unsigned k = ++freq[x];
        if (k > freq[x + 1]) {
            int y = LastBelow(freq, x + 1, k);
            freq[x] = freq[y];
            freq[y] = static_cast<uint16_t>(k);
            int a = child[x];
            int b = child[y];
            parent[a] = static_cast<int16_t>(y);
            if (a < kLeafBase) parent[a + 1] = static_cast<int16_t>(y);
            parent[b] = static_cast<int16_t>(x);
            if (b < kLeafBase) parent[b + 1] = static_cast<int16_t>(x);
            child[y] = static_cast<int16_t>(a);
            child[x] = static_cast<int16_t>(b);
            if (topPlace && (topPlace[x] | topPlace[y])) top.Refill(x, y);
            x = y;
        }
        // Parent entries are node numbers, never negative; read unsigned,
        // they index without a widening step in this chain of loads.
        x = static_cast<uint16_t>(parent[x]);
    } while (x != 0);  // the root's parent entry is 0
}

void Model::Init() {
    uint16_t* freq = ModelFreq;
    int16_t* child = ModelChild;
    for (int s = 0; s < kSymbolCount; ++s) {
        freq[s] = 1;
        child[s] = static_cast<int16_t>(kLeafBase + s);
    }
    for (int m = 0; m < kSymbolCount - 1; ++m) {
        int node = kSymbolCount + m;
        freq[node] = static_cast<uint16_t>(freq[2 * m] + freq[2 * m + 1]);
        child[node] = static_cast<int16_t>(2 * m);
    }
    for (int i = kNodeCount; i < kNodeCount + 1 + kFreqPadding; ++i) freq[i] = kFreqSentinel;
    LinkParents();
    ModelParent[kRoot] = 0;
    if (kFastDecoder && top.Allocated()) top.Forget();
}

void Model::Update(int symbol) {
    if (ModelFreq[kRoot] == kFreqLimit) Rebuild();
    CountUpFrom(ModelParent[kLeafBase + symbol]);
}

void Model::UpdateAlong(int symbol, const int16_t* path, int depth, int lowestMove) {
    // The walk has counted every node of the path. That stands for the nodes
    // below the lowest one that moves; from that one up, the climb from its
    // new place counts instead, and a rebuild (from the frequencies before
    // this symbol) reshapes the whole tree.
    uint16_t* freq = ModelFreq;
    bool rebuild = freq[kRoot] == kFreqLimit;
    int recount = rebuild ? depth - 1 : lowestMove;
    for (int j = 0; j <= recount; ++j) --freq[path[j]];
    int from;
    if (rebuild) {
        Rebuild();
        from = ModelParent[kLeafBase + symbol];
    } else if (lowestMove >= 0) {
        from = path[lowestMove];
    } else {
        ++freq[kRoot];
        return;
    }
    CountUpFrom(from);
}

void Model::Rebuild() {
    uint16_t* freq = ModelFreq;
    int16_t* child = ModelChild;
    // Halve the leaves (rounding up, so none drops to 0) and gather them at
    // the front in their present order.
    int j = 0;
    for (int i = 0; i < kNodeCount; ++i) {
        if (child[i] >= kLeafBase) {
            freq[j] = static_cast<uint16_t>((freq[i] + 1u) / 2);
            child[j] = child[i];
            ++j;
        }
    }
    // Pair them up again: each new node goes above every node of equal
    // frequency, which keeps the order without a sort.
    for (int i = 0, node = kSymbolCount; node < kNodeCount; i += 2, ++node) {
        unsigned f = freq[i] + freq[i + 1];
        int p = node - 1;
        while (f < freq[p]) --p;
        ++p;
        std::memmove(&freq[p + 1], &freq[p], sizeof freq[0] * static_cast<size_t>(node - p));
        std::memmove(&child[p + 1], &child[p], sizeof child[0] * static_cast<size_t>(node - p));
        freq[p] = static_cast<uint16_t>(f);
        child[p] = static_cast<int16_t>(i);
    }
    LinkParents();
    if (kFastDecoder && top.Allocated()) top.Forget();
}

}  // namespace instcompress::lzh

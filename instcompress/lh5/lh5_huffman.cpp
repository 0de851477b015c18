// Huffman code construction for the LH5 encoder. The heap order, its tie-breaks
// and the way lengths are handed out decide the encoder's output bits, so every
// step here is fixed: equal weights keep the parent above and prefer the left
// child, and the symbols that left the heap first take the longest codes.
#include "lh5/lh5_huffman.h"

#include "lh5/lh5_storage.h"

namespace instcompress::lh5 {

namespace {

constexpr int kHeapEntries = LH5CharLenSymbols + 1;  // entries 1..n in use
constexpr int kDepthSlots = LH5MaxCodeLength + 1;    // depth 0..16; 16 also counts deeper leaves

struct HuffmanBuild {
    uint16_t* freq;
    int16_t heap[kHeapEntries];
    int16_t heapSize;
    uint16_t depthCount[kDepthSlots];
};

void HeapSiftDown(HuffmanBuild& b, int16_t i) {
    const uint16_t* freq = b.freq;
    int16_t x = b.heap[i];
    while (2 * i <= b.heapSize) {
        auto j = static_cast<int16_t>(2 * i);
        if (j < b.heapSize && freq[b.heap[j]] > freq[b.heap[j + 1]]) ++j;
        if (freq[x] <= freq[b.heap[j]]) break;
        b.heap[i] = b.heap[j];
        i = j;
    }
    b.heap[i] = x;
}

void CountDepths(HuffmanBuild& b, uint16_t n, uint16_t node, int depth) {
    if (node < n) {
        ++b.depthCount[depth < LH5MaxCodeLength ? depth : LH5MaxCodeLength];
        return;
    }
    CountDepths(b, n, TreeLeft[node], depth + 1);
    CountDepths(b, n, TreeRight[node], depth + 1);
}

// Reshapes the depth counts into a complete code of at most 16 levels and
// hands the lengths out along the extraction list kept in codes.
void LimitLengths(HuffmanBuild& b, uint16_t n, uint16_t root, uint8_t* lengths, const uint16_t* extracted) {
    uint16_t* count = b.depthCount;
    for (int d = 0; d < kDepthSlots; ++d) count[d] = 0;
    CountDepths(b, n, root, 0);

    // Leaves deeper than 16 were counted at 16: the Kraft sum then exceeds
    // 2^16 by cum, which wraps to exactly that excess in 16 bits.
    uint16_t cum = 0;
    for (int d = 1; d < kDepthSlots; ++d)
        cum = static_cast<uint16_t>(cum + (count[d] << (LH5MaxCodeLength - d)));
    if (cum != 0) {
        count[LH5MaxCodeLength] = static_cast<uint16_t>(count[LH5MaxCodeLength] - cum);
        for (uint16_t pass = 0; pass < cum; ++pass) {
            for (int d = LH5MaxCodeLength - 1; d >= 1; --d) {
                if (count[d] > 0) {
                    --count[d];
                    count[d + 1] = static_cast<uint16_t>(count[d + 1] + 2);
                    break;
                }
            }
        }
    }

    int next = 0;
    for (int d = LH5MaxCodeLength; d >= 1; --d)
        for (uint16_t k = 0; k < count[d]; ++k) lengths[extracted[next++]] = static_cast<uint8_t>(d);
}

void AssignCodes(const HuffmanBuild& b, uint16_t n, const uint8_t* lengths, uint16_t* codes) {
    uint16_t next[kDepthSlots];
    uint16_t code = 0;
    for (int d = 1; d < kDepthSlots; ++d) {
        next[d] = code;
        code = static_cast<uint16_t>(code + (b.depthCount[d] << (LH5MaxCodeLength - d)));
    }
    for (uint16_t s = 0; s < n; ++s) {
        uint8_t d = lengths[s];
        if (d == 0) continue;
        codes[s] = next[d];
        next[d] = static_cast<uint16_t>(next[d] + (1u << (LH5MaxCodeLength - d)));
    }
}

}  // namespace

uint16_t BuildHuffmanCode(uint16_t n, uint16_t* freq, uint8_t* lengths, uint16_t* codes) {
    HuffmanBuild b;
    b.freq = freq;
    b.heapSize = 0;
    b.heap[1] = 0;
    for (uint16_t i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (freq[i] != 0) b.heap[++b.heapSize] = static_cast<int16_t>(i);
    }
    if (b.heapSize < 2) {
        codes[b.heap[1]] = 0;
        return static_cast<uint16_t>(b.heap[1]);
    }
    for (auto i = static_cast<int16_t>(b.heapSize / 2); i >= 1; --i) HeapSiftDown(b, i);

    // The symbols, in the order they leave the heap, are listed in codes
    // until AssignCodes overwrites them.
    uint16_t* extracted = codes;
    int listed = 0;
    uint16_t avail = n;
    uint16_t node = 0;
    do {
        auto i = static_cast<uint16_t>(b.heap[1]);
        if (i < n) extracted[listed++] = i;
        b.heap[1] = b.heap[b.heapSize--];
        HeapSiftDown(b, 1);
        auto j = static_cast<uint16_t>(b.heap[1]);
        if (j < n) extracted[listed++] = j;
        node = avail++;
        freq[node] = static_cast<uint16_t>(freq[i] + freq[j]);
        b.heap[1] = static_cast<int16_t>(node);
        HeapSiftDown(b, 1);
        TreeLeft[node] = i;
        TreeRight[node] = j;
    } while (b.heapSize > 1);

    LimitLengths(b, n, node, lengths, extracted);
    AssignCodes(b, n, lengths, codes);
    return node;
}

}  // namespace instcompress::lh5

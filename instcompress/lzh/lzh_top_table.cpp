// The decoder's table of the tree's top. Most codes are no longer than its
// kTopBits, so most symbols take one lookup instead of a chain of dependent
// loads. The table follows every move of a node it reaches by refilling the
// entries below that node, which are few for all but the top few nodes.
#include <cstring>

#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

namespace {

inline int PlaceLength(unsigned place) { return 31 - __builtin_clz(place); }

}  // namespace

// Writes entry, whose path holds length nodes, to every table entry whose
// bits begin with code; the rest of its path is the spare node.
void TopTable::SpreadEntry(LZHTopEntry& entry, int length, unsigned code) {
    entry.depth = static_cast<uint8_t>(length);
    for (int j = length; j < kTopBits; ++j) entry.path[j] = kSpareNode;
    const int spread = kTopBits - length;
    LZHTopEntry* to = LZHTopTable + (code << spread);
    for (int i = 0; i < (1 << spread); ++i) to[i] = entry;
}

// Fills the entries of every code that continues the code of the node at
// path[length - 1] (length bits, 0 for the root) with the pair of nodes
// first and first + 1, entry.path holding the path down to that node.
void TopTable::FillBelow(int first, int length, unsigned code, LZHTopEntry& entry) {
    for (int bit = 0; bit < 2; ++bit) {
        const int node = first + bit;
        const int nodeLength = length + 1;
        const unsigned nodeCode = code * 2 + static_cast<unsigned>(bit);
        entry.path[length] = static_cast<int16_t>(node);
        if (nodeLength == kTopBits) {
            SpreadEntry(entry, nodeLength, nodeCode);
            continue;
        }
        LZHTopPlace[node] = static_cast<uint16_t>((1u << nodeLength) | nodeCode);
        const int child = child_[node];
        if (child >= kLeafBase)
            SpreadEntry(entry, nodeLength, nodeCode);
        else
            FillBelow(child, nodeLength, nodeCode, entry);
    }
}

// The entries below the node at place, as the node's first entry begins.
struct TopTable::Range {
    LZHTopEntry* first;
    int count;
    int length;
    unsigned code;
};

TopTable::Range TopTable::RangeOf(unsigned place) const {
    const int length = PlaceLength(place);
    const unsigned code = place - (1u << length);
    const int spread = kTopBits - length;
    return {LZHTopTable + (code << spread), 1 << spread, length, code};
}

// The nodes below the range's node leave the table.
void TopTable::ForgetBelow(const Range& range) {
    for (int i = 0; i < range.count; ++i) {
        const LZHTopEntry& e = range.first[i];
        for (int j = range.length; j < e.depth; ++j) LZHTopPlace[e.path[j]] = 0;
    }
}

void TopTable::RefillBelow(int node, const Range& range) {
    LZHTopEntry entry = range.first[0];  // its path leads down to node
    const int child = child_[node];
    if (child >= kLeafBase)
        SpreadEntry(entry, range.length, range.code);
    else
        FillBelow(child, range.length, range.code, entry);
}

void TopTable::Forget() {
    LZHTopStale = true;
    std::memset(LZHTopPlace, 0, sizeof LZHTopPlace[0] * kNodeCount);
}

void TopTable::Build() {
    std::memset(LZHTopPlace, 0, sizeof LZHTopPlace[0] * kNodeCount);
    LZHTopEntry entry{};
    FillBelow(child_[kRoot], 0, 0, entry);
    LZHTopStale = false;
}

void TopTable::Refill(int x, int y) {
    // The nodes that hung below one now hang below the other: forget both
    // parts before filling either, or the second would forget what the first
    // has just placed. Neither node lies below the other (their frequencies
    // were equal), so the parts do not overlap.
    const unsigned placeX = LZHTopPlace[x];
    const unsigned placeY = LZHTopPlace[y];
    const Range rangeX = placeX ? RangeOf(placeX) : Range{};
    const Range rangeY = placeY ? RangeOf(placeY) : Range{};
    if (placeX) ForgetBelow(rangeX);
    if (placeY) ForgetBelow(rangeY);
    if (placeX) RefillBelow(x, rangeX);
    if (placeY) RefillBelow(y, rangeY);
}

}  // namespace instcompress::lzh

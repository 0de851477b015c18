// LH5 encoder: a tree of every string that begins in the last 8192 window
// positions finds the longest earlier match for each position, a one-step
// lazy rule chooses between literal and match, and the block writer codes the
// choices. Which of several equally long matches is reported depends on the
// tree's tie-breaks and on the window content past the end of the input, so
// both follow one fixed procedure.
#include <bit>
#include <cstring>

#include "codec_channel.h"
#include "lh5/lh5.h"
#include "lh5/lh5_block_writer.h"
#include "lh5/lh5_storage.h"

namespace instcompress {

namespace {

// Window layout: 8192 bytes of history before WindowPos, the look-ahead
// from it. Input is read into indices 8448..16639; when WindowPos reaches
// 16384 everything moves down by 8192.
constexpr uint16_t kFirstPosition = 8448;
constexpr uint16_t kSlidePoint = 16384;
constexpr uint16_t kReadAreaEnd = 16640;  // one past the last read slot
constexpr uint16_t kMoveSize = kReadAreaEnd - LH5WindowSize;
constexpr uint8_t kFillByte = 0x20;

// Node numbers: 1..8191 internal nodes, 8192 + c the root for first byte c,
// 8192..16383 leaves (one per position name), 16384.. hash slots.
constexpr uint16_t kNoNode = 0;
constexpr uint16_t kLastInternalNode = LH5WindowSize - 1;
constexpr uint16_t kRootBase = LH5WindowSize;
constexpr uint16_t kLeafBase = LH5WindowSize;
constexpr uint16_t kLeafEnd = 2 * LH5WindowSize;
constexpr uint16_t kHashBase = 2 * LH5WindowSize;
constexpr uint16_t kHashSlotEnd = kHashBase + (kRootBase + 255) + 16 * 255 + 1;
constexpr uint16_t kPositionMark = 0x8000;  // carrying a newer position up stopped here
constexpr uint16_t kPositionBits = 0x7FFF;
constexpr int16_t kShortcutMinLength = 4;

uint16_t WindowPos;
uint16_t MatchPosition;
int16_t MatchLength;
int16_t BytesLeft;
uint16_t FreeNode;

inline uint16_t HashSlot(uint16_t parent, uint8_t c) { return static_cast<uint16_t>(parent + 16 * c + kHashBase); }

bool IsLeaf(uint16_t node) { return node >= kLeafBase; }

void InitMatchFinder() {
    for (uint16_t c = 0; c < 256; ++c) {
        NodeDepth[kRootBase + c] = 1;
        NodePosition[kRootBase + c] = 0;
        // Never read for a root; cleared so that counting it reads no
        // undefined byte.
        NodeChildCount[kRootBase + c] = 0;
    }
    std::memset(NodeParent + kLeafBase, 0, (kLeafEnd - kLeafBase) * sizeof(uint16_t));
    FreeNode = 1;
    for (uint16_t i = 1; i < kLastInternalNode; ++i) HashNext[i] = static_cast<uint16_t>(i + 1);
    HashNext[kLastInternalNode] = kNoNode;
    std::memset(HashNext + kHashBase, 0, (kHashSlotEnd - kHashBase) * sizeof(uint16_t));
}

// Child of parent whose edge begins with c, or kNoNode. Node 0's parent is
// set to the one sought, so the chain walk always stops.
inline uint16_t FindChild(uint16_t parent, uint8_t c) {
    uint16_t r = HashNext[HashSlot(parent, c)];
    NodeParent[kNoNode] = parent;
    while (NodeParent[r] != parent) r = HashNext[r];
    return r;
}

void AddChild(uint16_t parent, uint8_t c, uint16_t child) {
    uint16_t slot = HashSlot(parent, c);
    uint16_t first = HashNext[slot];
    HashNext[slot] = child;
    HashNext[child] = first;
    HashPrev[first] = child;
    HashPrev[child] = slot;
    NodeParent[child] = parent;
    ++NodeChildCount[parent];
}

// Puts replacement into node's place in node's hash chain.
void TakeChainPlace(uint16_t node, uint16_t replacement) {
    uint16_t prev = HashPrev[node];
    HashPrev[replacement] = prev;
    HashNext[prev] = replacement;
    uint16_t next = HashNext[node];
    HashNext[replacement] = next;
    HashPrev[next] = replacement;
}

void UnlinkFromChain(uint16_t node) {
    HashNext[HashPrev[node]] = HashNext[node];
    HashPrev[HashNext[node]] = HashPrev[node];
}

// The string at WindowPos leaves the edge into old after length bytes that
// match the one at position: a new internal node there gets old and the
// new leaf.
void SplitNode(uint16_t old, int16_t length, uint16_t position) {
    uint16_t node = FreeNode;
    FreeNode = HashNext[node];
    NodeChildCount[node] = 0;
    TakeChainPlace(old, node);
    NodeParent[node] = NodeParent[old];
    NodeDepth[node] = static_cast<uint8_t>(length);
    NodePosition[node] = WindowPos;
    AddChild(node, LH5Window[position + length], old);
    AddChild(node, LH5Window[WindowPos + length], WindowPos);
}

// Shortcut start: the string at pos shares at least length bytes with the
// one at previous + 1, one byte after the previous match's source. Returns
// that string's leaf, or the child on its path, and sets parent to the
// deepest node above whose depth is below length.
uint16_t StartBelowPreviousMatch(uint16_t pos, uint16_t previous, int16_t length, uint16_t& parent) {
    auto r = static_cast<uint16_t>((previous + 1) | kLeafBase);
    while (NodeParent[r] == kNoNode) r = HashNext[r];  // follow leaves that replaced it
    uint16_t q = NodeParent[r];
    while (NodeDepth[q] >= length) {
        r = q;
        q = NodeParent[q];
    }
    // The nodes above q are not passed on the way down: refresh the marked
    // ones now and leave a mark where the refreshing stops.
    uint16_t t = q;
    while (NodePosition[t] & kPositionMark) {
        NodePosition[t] = pos;
        t = NodeParent[t];
    }
    if (t < kRootBase) NodePosition[t] = static_cast<uint16_t>(pos | kPositionMark);
    parent = q;
    return r;
}

// A leaf whose 256 bytes equal the new string's is replaced by the new leaf.
void ReplaceLeaf(uint16_t old, uint16_t parent) {
    TakeChainPlace(old, WindowPos);
    NodeParent[WindowPos] = parent;
    NodeParent[old] = kNoNode;
    HashNext[old] = WindowPos;
}

// Length of the common prefix of a and b, at least from and at most limit
// (limit <= 256, so the word reads stay inside the window).
inline int16_t MatchingLength(const uint8_t* a, const uint8_t* b, int16_t from, int16_t limit) {
    int16_t n = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= limit; n = static_cast<int16_t>(n + 8)) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return static_cast<int16_t>(n + std::countr_zero(x ^ y) / 8);
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Inserts the string at WindowPos and leaves the longest match among the
// strings already in the tree in MatchLength and MatchPosition. The state
// is kept in locals here: stores into the node arrays could otherwise alias
// the 16-bit globals and force them to be reloaded.
void InsertString() {
    const uint16_t pos = WindowPos;
    int16_t length = MatchLength;
    uint16_t position = MatchPosition;
    uint16_t q;
    uint16_t r;
    if (length >= kShortcutMinLength) {
        --length;
        r = StartBelowPreviousMatch(pos, position, length, q);
    } else {
        q = static_cast<uint16_t>(kRootBase + LH5Window[pos]);
        uint8_t c = LH5Window[pos + 1];
        r = FindChild(q, c);
        if (r == kNoNode) {
            AddChild(q, c, pos);
            MatchLength = 1;  // MatchPosition stays as it was
            return;
        }
        length = 2;
    }
    const uint8_t* current = LH5Window + pos;
    for (;;) {
        int16_t limit;
        if (IsLeaf(r)) {
            limit = LH5MaxMatch;
            position = r;
        } else {
            limit = NodeDepth[r];
            position = NodePosition[r] & kPositionBits;
        }
        if (position >= pos) position = static_cast<uint16_t>(position - LH5WindowSize);
        length = MatchingLength(current, LH5Window + position, length, limit);
        MatchLength = length;
        MatchPosition = position;
        if (length < limit) {
            SplitNode(r, length, position);
            return;
        }
        if (length == LH5MaxMatch) break;
        NodePosition[r] = pos;
        q = r;
        uint8_t c = current[length];
        r = FindChild(q, c);
        if (r == kNoNode) {
            AddChild(q, c, pos);
            return;
        }
        ++length;
    }
    ReplaceLeaf(r, q);
}

// Window index of a stored position name: names not below pos were given
// before the last slide.
inline uint16_t WindowIndex(uint16_t name, uint16_t pos) {
    return name >= pos ? static_cast<uint16_t>(name - LH5WindowSize) : name;
}

// Carries the newest position of a removed node's subtree up through the
// marked nodes above it and marks the node where that stops.
void CarryPositionUp(uint16_t from, uint16_t newest, uint16_t pos) {
    uint16_t q = NodeParent[from];
    uint16_t u;
    for (;;) {
        u = NodePosition[q];
        if (!(u & kPositionMark)) break;
        u = WindowIndex(u & kPositionBits, pos);
        if (u > newest) newest = u;
        NodePosition[q] = newest | kLeafBase;
        q = NodeParent[q];
    }
    if (q < kRootBase) {
        u = WindowIndex(u, pos);
        if (u > newest) newest = u;
        NodePosition[q] = newest | kLeafBase | kPositionMark;
    }
}

// Removes leaf WindowPos, the string from 8192 positions back; a parent left
// with one child goes, and that child takes its place.
void RemoveOldString() {
    const uint16_t pos = WindowPos;
    uint16_t r = NodeParent[pos];
    if (r == kNoNode) return;
    UnlinkFromChain(pos);
    NodeParent[pos] = kNoNode;
    --NodeChildCount[r];  // wraps for a root with 256 children; never tested there
    if (r >= kRootBase || NodeChildCount[r] > 1) return;

    uint16_t position = WindowIndex(NodePosition[r] & kPositionBits, pos);
    CarryPositionUp(r, position, pos);
    uint16_t child = FindChild(r, LH5Window[position + NodeDepth[r]]);
    UnlinkFromChain(child);
    TakeChainPlace(r, child);
    NodeParent[child] = NodeParent[r];
    NodeParent[r] = kNoNode;
    HashNext[r] = FreeNode;
    FreeNode = r;
}

// Moves the window down by 8192 and reads the next input behind it.
void SlideWindow() {
    std::memmove(LH5Window, LH5Window + LH5WindowSize, kMoveSize);
    uint16_t i = kFirstPosition;
    for (;;) {
        LH5Window[i] = CodecGetByte();
        if (CodecState.InputEnded || i == kReadAreaEnd - 1) break;
        ++i;
    }
    BytesLeft = static_cast<int16_t>(BytesLeft + (CodecState.InputEnded ? i - kFirstPosition : 8192));
    WindowPos = LH5WindowSize;
}

void AdvancePosition() {
    --BytesLeft;
    ++WindowPos;
    if (WindowPos == kSlidePoint) SlideWindow();
    RemoveOldString();
    InsertString();
}

// Reads the first input; slots past its end hold spaces, which take part in
// the match search near the end.
void FirstFill() {
    WindowPos = kFirstPosition;
    BytesLeft = 0;
    for (uint16_t i = kFirstPosition; i < kReadAreaEnd; ++i) {
        uint8_t b = CodecGetByte();
        if (CodecState.InputEnded) {
            LH5Window[i] = kFillByte;
        } else {
            LH5Window[i] = b;
            ++BytesLeft;
        }
    }
}

void ClipMatchToInput() {
    if (MatchLength > BytesLeft) MatchLength = BytesLeft;
}

}  // namespace

void LH5Compress() {
    LH5StorageGuard storage(true);
    InitMatchFinder();
    StartBlockWriter();
    FirstFill();
    if (BytesLeft == 0) return;  // no input, no output at all

    MatchPosition = 0;
    MatchLength = 0;
    InsertString();
    while (BytesLeft > 0) {
        int16_t previousLength = MatchLength;
        uint16_t previousPosition = MatchPosition;
        AdvancePosition();
        ClipMatchToInput();
        // Lazy rule: a match is sent only if the next position's is no longer.
        if (MatchLength > previousLength || previousLength < LH5MinMatch) {
            BufferSymbol(LH5Window[WindowPos - 1], 0);
        } else {
            auto distance = static_cast<uint16_t>((WindowPos - previousPosition - 2) & (LH5WindowSize - 1));
            BufferSymbol(static_cast<uint16_t>(previousLength + 253), distance);
            for (int16_t k = 1; k < previousLength; ++k) AdvancePosition();
            ClipMatchToInput();
        }
    }
    WriteBlock();
    WriteBits(7, 0);
}

}  // namespace instcompress

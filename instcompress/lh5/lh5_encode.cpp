// LH5 encoder: a tree of every string that begins in the last 8192 window
// positions finds the longest earlier match for each position, a one-step
// lazy rule chooses between literal and match, and the block writer codes the
// choices. Which of several equally long matches is reported depends on the
// tree's tie-breaks and on the window content past the end of the input, so
// both follow one fixed procedure.
#include <cstring>

#include "codec_channel.h"
#include "common_prefix.h"
#include "lh5/lh5.h"
#include "lh5/lh5_block_writer.h"
#include "lh5/lh5_storage.h"
#include "rtl/heap_array.h"

namespace instcompress::lh5 {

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
// 8192..16383 leaves (one per position name). A root and the leaf of the
// same number use different fields of one record.
constexpr uint16_t kNoNode = 0;
constexpr uint16_t kLastInternalNode = LH5WindowSize - 1;
constexpr uint16_t kRootBase = LH5WindowSize;
constexpr uint16_t kLeafBase = LH5WindowSize;
constexpr uint16_t kNodeCount = 2 * LH5WindowSize;
constexpr uint16_t kPositionMark = 0x8000;  // carrying a newer position up stopped here
constexpr uint16_t kPositionBits = 0x7FFF;
constexpr int16_t kShortcutMinLength = 4;

// Children are found through chains hashed on (parent, first edge byte).
// The byte is XORed in last, so one parent's children never share a slot
// with each other: a chain step only has to compare the parent. Which
// chain holds a node never changes what is found, only how fast.
constexpr int kChainSlotBits = 17;
constexpr uint32_t kChainSlots = 1u << kChainSlotBits;

// What one step down, up or along a chain reads, in one 8-byte record.
struct TreeNode {
    uint16_t parent;     // kNoNode while not in the tree
    uint16_t next;       // chain successor; free list; for a replaced leaf its replacement
    uint16_t position;   // internal nodes: newest position below, maybe marked
    uint8_t depth;       // internal nodes and roots
    uint8_t childCount;  // internal nodes and roots
};

inline uint32_t ChainSlot(uint16_t parent, uint8_t c) {
    return ((parent * 0x9E3779B1u) >> (32 - kChainSlotBits)) ^ c;
}

bool IsLeaf(uint16_t node) { return node >= kLeafBase; }

// Window index of a stored position name: names not below pos were given
// before the last slide.
inline uint16_t WindowIndex(uint16_t name, uint16_t pos) {
    return name >= pos ? static_cast<uint16_t>(name - LH5WindowSize) : name;
}

// How many positions ahead the records are asked for.
constexpr uint16_t kPrefetchNodes = 2;
constexpr uint16_t kPrefetchChains = 1;

// The match finder of one encoding run, which owns its state: every step
// reaches it through the object, never through thread-local storage, whose
// every use costs a call where the compiler emulates it (mingw-w64).
class MatchFinder {
public:
    // After LH5AllocStorage, which allocated the window.
    void AllocateTree() {
        LH5Window = lh5::LH5Window;
        rtl::AllocateArray(Nodes, kNodeCount);
        rtl::AllocateArray(ChainHeads, kChainSlots);
    }
    // Safe at any time, as LH5FreeStorage.
    void FreeTree() {
        rtl::FreeArray(Nodes);
        rtl::FreeArray(ChainHeads);
    }

    uint8_t* LH5Window = nullptr;  // the run's window, in the shared work storage
    TreeNode* Nodes = nullptr;
    uint16_t* ChainHeads = nullptr;
    uint16_t WindowPos = 0;
    uint16_t MatchPosition = 0;
    int16_t MatchLength = 0;
    int16_t BytesLeft = 0;
    uint16_t FreeNode = 0;
    BlockWriter blocks;

    void InitMatchFinder() {
        for (uint16_t c = 0; c < 256; ++c) {
            Nodes[kRootBase + c].depth = 1;
            Nodes[kRootBase + c].position = 0;
            // Never read for a root; cleared so that counting it reads no
            // undefined byte.
            Nodes[kRootBase + c].childCount = 0;
        }
        for (uint16_t i = kLeafBase; i < kNodeCount; ++i) Nodes[i].parent = kNoNode;
        FreeNode = 1;
        for (uint16_t i = 1; i < kLastInternalNode; ++i) Nodes[i].next = static_cast<uint16_t>(i + 1);
        Nodes[kLastInternalNode].next = kNoNode;
        std::memset(ChainHeads, 0, kChainSlots * sizeof(uint16_t));
    }

    // Child of parent whose edge begins with c, or kNoNode. Node 0's parent is
    // set to the one sought, so the chain walk always stops.
    inline uint16_t FindChild(uint16_t parent, uint8_t c) {
        uint16_t r = ChainHeads[ChainSlot(parent, c)];
        Nodes[kNoNode].parent = parent;
        while (Nodes[r].parent != parent) r = Nodes[r].next;
        return r;
    }

    void AddChild(uint16_t parent, uint8_t c, uint16_t child) {
        uint16_t& head = ChainHeads[ChainSlot(parent, c)];
        Nodes[child].next = head;
        head = child;
        Nodes[child].parent = parent;
        ++Nodes[parent].childCount;
    }

    // The link that points to node, which is a child of parent whose edge
    // begins with c. The chain's end also stops the walk, so that no broken
    // link could make it run on.
    inline uint16_t& LinkTo(uint16_t node, uint16_t parent, uint8_t c) {
        uint16_t* link = &ChainHeads[ChainSlot(parent, c)];
        while (*link != node && *link != kNoNode) link = &Nodes[*link].next;
        return *link;
    }

    // Puts replacement into node's place in node's hash chain.
    void TakeChainPlace(uint16_t node, uint16_t replacement, uint16_t parent, uint8_t c) {
        LinkTo(node, parent, c) = replacement;
        Nodes[replacement].next = Nodes[node].next;
    }

    void UnlinkFromChain(uint16_t node, uint16_t parent, uint8_t c) { LinkTo(node, parent, c) = Nodes[node].next; }

    // Byte at which strings through a child of parent leave parent; current is
    // one of them.
    inline uint8_t EdgeByte(const uint8_t* current, uint16_t parent) { return current[Nodes[parent].depth]; }

    // The string at WindowPos leaves the edge from parent into old after length
    // bytes that match the one at position: a new internal node there gets old
    // and the new leaf.
    void SplitNode(uint16_t old, uint16_t parent, int16_t length, uint16_t position) {
        const uint8_t* current = LH5Window + WindowPos;
        uint16_t node = FreeNode;
        FreeNode = Nodes[node].next;
        TakeChainPlace(old, node, parent, EdgeByte(current, parent));
        Nodes[node].parent = parent;
        Nodes[node].position = WindowPos;
        Nodes[node].depth = static_cast<uint8_t>(length);
        Nodes[node].childCount = 0;
        AddChild(node, LH5Window[position + length], old);
        AddChild(node, current[length], WindowPos);
    }

    // Shortcut start: the string at pos shares at least length bytes with the
    // one at previous + 1, one byte after the previous match's source. Returns
    // that string's leaf, or the child on its path, and sets parent to the
    // deepest node above whose depth is below length.
    uint16_t StartBelowPreviousMatch(uint16_t pos, uint16_t previous, int16_t length, uint16_t& parent) {
        auto r = static_cast<uint16_t>((previous + 1) | kLeafBase);
        while (Nodes[r].parent == kNoNode) r = Nodes[r].next;  // follow leaves that replaced it
        uint16_t q = Nodes[r].parent;
        while (Nodes[q].depth >= length) {
            r = q;
            q = Nodes[q].parent;
        }
        // The nodes above q are not passed on the way down: refresh the marked
        // ones now and leave a mark where the refreshing stops.
        uint16_t t = q;
        while (Nodes[t].position & kPositionMark) {
            Nodes[t].position = pos;
            t = Nodes[t].parent;
        }
        if (t < kRootBase) Nodes[t].position = static_cast<uint16_t>(pos | kPositionMark);
        parent = q;
        return r;
    }

    // A leaf whose 256 bytes equal the new string's is replaced by the new leaf.
    void ReplaceLeaf(uint16_t old, uint16_t parent) {
        TakeChainPlace(old, WindowPos, parent, EdgeByte(LH5Window + WindowPos, parent));
        Nodes[WindowPos].parent = parent;
        Nodes[old].parent = kNoNode;
        Nodes[old].next = WindowPos;
    }

    // Inserts the string at WindowPos and leaves the longest match among the
    // strings already in the tree in MatchLength and MatchPosition. The state
    // is kept in locals here: stores into the node records could otherwise
    // alias the 16-bit globals and force them to be reloaded.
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
                limit = Nodes[r].depth;
                position = Nodes[r].position & kPositionBits;
            }
            if (position >= pos) position = static_cast<uint16_t>(position - LH5WindowSize);
            length = static_cast<int16_t>(CommonPrefixLength(current, LH5Window + position, length, limit));
            MatchLength = length;
            MatchPosition = position;
            if (length < limit) {
                SplitNode(r, q, length, position);
                return;
            }
            if (length == LH5MaxMatch) break;
            Nodes[r].position = pos;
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

    // Carries the newest position of a removed node's subtree up through the
    // marked nodes above it and marks the node where that stops.
    void CarryPositionUp(uint16_t from, uint16_t newest, uint16_t pos) {
        uint16_t q = Nodes[from].parent;
        uint16_t u;
        for (;;) {
            u = Nodes[q].position;
            if (!(u & kPositionMark)) break;
            u = WindowIndex(u & kPositionBits, pos);
            if (u > newest) newest = u;
            Nodes[q].position = newest | kLeafBase;
            q = Nodes[q].parent;
        }
        if (q < kRootBase) {
            u = WindowIndex(u, pos);
            if (u > newest) newest = u;
            Nodes[q].position = newest | kLeafBase | kPositionMark;
        }
    }

    // Removes leaf WindowPos, the string from 8192 positions back; a parent left
    // with one child goes, and that child takes its place.
    void RemoveOldString() {
        const uint16_t pos = WindowPos;
        uint16_t r = Nodes[pos].parent;
        if (r == kNoNode) return;
        UnlinkFromChain(pos, r, EdgeByte(LH5Window + pos - LH5WindowSize, r));
        Nodes[pos].parent = kNoNode;
        --Nodes[r].childCount;  // wraps for a root with 256 children; never tested there
        if (r >= kRootBase || Nodes[r].childCount > 1) return;

        uint16_t position = WindowIndex(Nodes[r].position & kPositionBits, pos);
        CarryPositionUp(r, position, pos);
        uint8_t c = EdgeByte(LH5Window + position, r);
        uint16_t child = FindChild(r, c);
        UnlinkFromChain(child, r, c);
        uint16_t parent = Nodes[r].parent;
        TakeChainPlace(r, child, parent, EdgeByte(LH5Window + position, parent));
        Nodes[child].parent = parent;
        Nodes[r].parent = kNoNode;
        Nodes[r].next = FreeNode;
        FreeNode = r;
    }

    // Moves the window down by 8192 and reads the next input behind it.
    void SlideWindow() {
        std::memmove(LH5Window, LH5Window + LH5WindowSize, kMoveSize);
        // The slot of the call that finds no input keeps its 0 and does not
        // count; the slots after it keep their previous content.
        const size_t calls = CodecGetBytes(LH5Window + kFirstPosition, kReadAreaEnd - kFirstPosition);
        BytesLeft = static_cast<int16_t>(BytesLeft + (CodecState.InputEnded ? calls - 1 : calls));
        WindowPos = LH5WindowSize;
    }

    // The records the next positions' steps begin with are scattered over the
    // chain heads and nodes: asking for them a step or two early lets their
    // loads overlap the current step. Only hints: what they read may change
    // before it is used, which costs time, never a result.
    inline void PrefetchAhead(uint16_t pos) {
        if (pos + kPrefetchNodes >= kSlidePoint) return;  // names past the slide point are not records
        __builtin_prefetch(&Nodes[Nodes[pos + kPrefetchNodes].parent]);
        const uint16_t parent = Nodes[pos + kPrefetchChains].parent;
        if (parent != kNoNode) {
            const uint8_t* old = LH5Window + pos + kPrefetchChains - LH5WindowSize;
            __builtin_prefetch(&ChainHeads[ChainSlot(parent, old[Nodes[parent].depth])]);
        }
        const uint8_t* next = LH5Window + pos + kPrefetchChains;
        __builtin_prefetch(&ChainHeads[ChainSlot(static_cast<uint16_t>(kRootBase + next[0]), next[1])]);
    }

    // Moves count positions on, entering the string at each into the tree.
    [[gnu::flatten]] void AdvancePositions(int16_t count) {
        for (; count > 0; --count) {
            --BytesLeft;
            ++WindowPos;
            if (WindowPos == kSlidePoint) SlideWindow();
            PrefetchAhead(WindowPos);
            RemoveOldString();
            InsertString();
        }
    }

    // Reads the first input; slots past its end hold spaces, which take part in
    // the match search near the end.
    void FirstFill() {
        WindowPos = kFirstPosition;
        const size_t calls = CodecGetBytes(LH5Window + kFirstPosition, kReadAreaEnd - kFirstPosition);
        auto i = static_cast<uint16_t>(kFirstPosition + calls);
        BytesLeft = static_cast<int16_t>(calls);
        if (CodecState.InputEnded) {
            LH5Window[i - 1] = kFillByte;
            --BytesLeft;
        }
        // After a short input the remaining slots still take one call each:
        // the fill makes 8192 calls whatever the input's length.
        for (; i < kReadAreaEnd; ++i) {
            uint8_t b = CodecGetByte();
            if (CodecState.InputEnded) {
                LH5Window[i] = kFillByte;
            } else {
                LH5Window[i] = b;
                ++BytesLeft;
            }
        }
    }

    // The tree is empty: the first string only becomes its root's child.
    void InsertFirstString() {
        AddChild(static_cast<uint16_t>(kRootBase + LH5Window[WindowPos]), LH5Window[WindowPos + 1], WindowPos);
        MatchPosition = 0;
        MatchLength = 1;
    }

    void ClipMatchToInput() {
        if (MatchLength > BytesLeft) MatchLength = BytesLeft;
    }

    void Encode(uint16_t historyBytes, bool endStream);
};

}  // namespace

void EncodeLH5Stream(uint16_t historyBytes, bool endStream) {
    MatchFinder finder;
    rtl::OnScopeExit freeStorage([&finder] {
        LH5FreeStorage();
        finder.FreeTree();
    });
    LH5AllocStorage(true);
    finder.AllocateTree();
    finder.Encode(historyBytes, endStream);
}

// The encoder's driver: the first fill, then per position the lazy choice
// between a literal and the previous position's match.
void MatchFinder::Encode(uint16_t historyBytes, bool endStream) {
    InitMatchFinder();
    blocks.Start();
    FirstFill();
    if (BytesLeft == 0) return;  // no input, no output at all

    InsertFirstString();
    if (historyBytes > 0) {
        AdvancePositions(static_cast<int16_t>(historyBytes));
        if (BytesLeft <= 0) return;  // nothing after the history
        ClipMatchToInput();
    }
    while (BytesLeft > 0) {
        int16_t previousLength = MatchLength;
        uint16_t previousPosition = MatchPosition;
        AdvancePositions(1);
        ClipMatchToInput();
        // Lazy rule: a match is sent only if the next position's is no longer.
        if (MatchLength > previousLength || previousLength < LH5MinMatch) {
            blocks.BufferSymbol(LH5Window[WindowPos - 1], 0);
        } else {
            auto distance = static_cast<uint16_t>((WindowPos - previousPosition - 2) & (LH5WindowSize - 1));
            blocks.BufferSymbol(static_cast<uint16_t>(previousLength + 253), distance);
            AdvancePositions(static_cast<int16_t>(previousLength - 1));
            ClipMatchToInput();
        }
    }
    blocks.WriteBlock();
    if (endStream) WriteBits(7, 0);
}

}  // namespace instcompress::lh5

namespace instcompress {

void LH5Compress() { lh5::EncodeLH5Stream(0, true); }

}  // namespace instcompress

// LZH: LZ77 over a 4096-byte ring; literals and lengths through one adaptive
// Huffman code over 314 symbols, positions through a fixed prefix code for
// their upper six bits and six plain bits. The match finder is the plain
// form of the binary search trees the format's encoder uses: the same trees
// and the same searches, with every string compared from its first byte.
#include <array>
#include <cstdint>
#include <vector>

#include "channel.h"

namespace zrref {

namespace {

constexpr int kRing = 4096;
// Matches run from 3 to 60 bytes. Symbol c above 255 stands for length c - 253, so 256 gives 3 and
// 313 gives 60, which makes 256 + 58 = 314 symbols.
constexpr int kMaxMatch = 60;
// Both directions begin writing here. The first 60 look-ahead bytes then fill slots 4036 to 4095
// exactly, so the compressor's first fill needs no wrap. Every earlier slot starts as a space.
constexpr int kFirstWrite = kRing - kMaxMatch;  // 4036
constexpr int kSymbols = 314;
// A full binary tree over 314 leaves has 627 nodes. Nodes are kept in order of non-decreasing
// count, so the root, with the largest count, is the last.
constexpr int kNodes = 2 * kSymbols - 1;  // 627
constexpr int kRoot = kNodes - 1;
// A child_ entry at or above kLeaf marks a leaf. parent_[kLeaf + s] holds the node index of symbol
// s's leaf, so parent_ serves both as parent links and as the symbol-to-leaf map.
constexpr int kLeaf = kNodes;  // child entries of kLeaf + s are leaves of symbol s
// When the root's count reaches this value, Update first halves every count, which keeps counts
// inside uint16_t.
constexpr unsigned kFreqLimit = 0x8000;

// The adaptive code that both directions update after every symbol.
class Model {
public:
    // Every symbol starts with count 1 at node s. Internal node 314 + m joins nodes 2m and 2m + 1,
    // and each sum is of two neighbours that are no smaller than the previous pair, so counts
    // never fall as the index rises.
    Model() {
        for (int s = 0; s < kSymbols; ++s) {
            freq_[s] = 1;
            child_[s] = kLeaf + s;
            parent_[kLeaf + s] = s;
        }
        for (int m = 0; m < kSymbols - 1; ++m) {
            const int node = kSymbols + m;
            freq_[node] = freq_[2 * m] + freq_[2 * m + 1];
            child_[node] = 2 * m;
            parent_[2 * m] = parent_[2 * m + 1] = node;
        }
        // A sentinel above any count, so the scan in Update for the last node of a run of equal
        // counts stops at the root at the latest.
        freq_[kNodes] = 0xFFFF;
        // The root's parent reads 0, which ends Update's climb once the root has been counted.
        parent_[kRoot] = 0;
    }

    int RootChild() const { return child_[kRoot]; }
    int Child(int node) const { return child_[node]; }
    int LeafOf(int symbol) const { return parent_[kLeaf + symbol]; }
    int Parent(int node) const { return parent_[node]; }

    // Adds one to the symbol's leaf and to every node above it, keeping counts in non-decreasing
    // index order. A node whose new count passes its right neighbour's count first trades places
    // with the last node of its old count.
    void Update(int symbol) {
        if (freq_[kRoot] == kFreqLimit) Rebuild();
        int x = parent_[kLeaf + symbol];
        do {
            const unsigned k = ++freq_[x];
            if (k > freq_[x + 1]) {
                int y = x + 1;
                while (freq_[y + 1] < k) ++y;
                // Nodes x + 1 to y all hold k - 1, the count x had before, so swapping x and y
                // keeps the order. Example: counts 4, 4, 4, 5 from x. x becomes 5, y stops at x +
                // 2, x gets 4, x + 2 gets 5, and the climb goes on from x + 2.
                freq_[x] = freq_[y];
                freq_[y] = static_cast<uint16_t>(k);
                const int a = child_[x];
                const int b = child_[y];
                // Positions stay fixed and the two subtrees trade places: each subtree's root pair
                // gets its new parent, and then the child_ entries are swapped.
                Link(a, y);
                Link(b, x);
                child_[y] = a;
                child_[x] = b;
                x = y;
            }
            x = parent_[x];
        } while (x != 0);
    }

private:
    // Node (or leaf entry) c and, for a node, its sibling get the parent p.
    void Link(int c, int p) {
        // Children come in pairs at c and c + 1, so one call relinks both; a leaf entry is single.
        parent_[c] = p;
        if (c < kLeaf) parent_[c + 1] = p;
    }

    // Halves every leaf count, rounding up so that none falls to 0, then builds a fresh tree.
    // Leaves keep their order in 0 to 313, and each new node joins the next pair and is inserted
    // where its count keeps the order.
    void Rebuild() {
        int j = 0;
        for (int i = 0; i < kNodes; ++i) {
            if (child_[i] >= kLeaf) {
                freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
                child_[j] = child_[i];
                ++j;
            }
        }
        // The pair for node j starts at i = 2(j - 314). Its sum is at least the count at i + 1, so
        // the scan stops at or past i + 1 and the new node lands after both of its children. Equal
        // counts go after existing ones.
        for (j = kSymbols; j < kNodes; ++j) {
            const int i = 2 * (j - kSymbols);
            const unsigned f = freq_[i] + freq_[i + 1];
            int p = j - 1;
            while (f < freq_[p]) --p;
            ++p;
            for (int m = j; m > p; --m) {
                freq_[m] = freq_[m - 1];
                child_[m] = child_[m - 1];
            }
            freq_[p] = static_cast<uint16_t>(f);
            child_[p] = i;
        }
        // Every node's child entry, whether a pair or a leaf, gets its parent set from the rebuilt
        // child_ table.
        for (int i = 0; i < kNodes; ++i) Link(child_[i], i);
        parent_[kRoot] = 0;
    }

    // One extra slot for the sentinel count.
    std::array<uint16_t, kNodes + 1> freq_{};
    std::array<int, kNodes> child_{};
    // Entries 0 to 626 hold parent links; entries 627 to 940 map each symbol to its leaf.
    std::array<int, kNodes + kSymbols> parent_{};
};

// The upper six bits u of a position: code lengths 3 to 8, canonical in
// increasing order of u.
int PositionCodeLength(int u) {
    // The lengths form a complete code: 1/8 + 3/16 + 8/32 + 12/64 + 24/128 + 16/256 = 1.
    if (u < 1) return 3;
    if (u < 4) return 4;
    if (u < 12) return 5;
    if (u < 24) return 6;
    if (u < 48) return 7;
    return 8;
}

// Each code, left-aligned in 8 bits, is the previous code plus one, shifted left when the length
// grows. Example: u = 0 gives 000, so 0x00; u = 1 gives 0010, so 0x20; u = 4 gives 01010, so 0x50.
// The table rises with u, which DecodePosition's search relies on.
std::array<uint8_t, 64> PositionCodes() {
    std::array<uint8_t, 64> codes{};
    unsigned code = 0;
    for (int u = 0; u < 64; ++u) {
        if (u > 0) {
            code += 1;
            code <<= PositionCodeLength(u) - PositionCodeLength(u - 1);
        }
        codes[static_cast<size_t>(u)] = static_cast<uint8_t>(code << (8 - PositionCodeLength(u)));
    }
    return codes;
}

const std::array<uint8_t, 64> kPositionCodes = PositionCodes();

// ---- Expansion ----

// Bits most significant first. A byte is taken whenever 8 or fewer bits
// are left before a read; after the input has ended each counts as 0.
class BitReader {
public:
    explicit BitReader(Channel& channel) : channel_(channel) {}

    // One refill leaves at least 8 bits, so n must be 8 or less. Every caller asks for 1 to 8.
    unsigned Bits(int n) {
        Refill();
        unsigned value = 0;
        for (int i = 0; i < n; ++i) {
            value = value << 1 | (pending_ >> 15);
            pending_ = static_cast<uint16_t>(pending_ << 1);
        }
        count_ -= n;
        return value;
    }

private:
    // With 8 or fewer bits buffered, the next byte fits below them in the 16-bit buffer. At count_
    // 3 it is shifted left by 5 so that it starts at bit 12.
    void Refill() {
        if (count_ > 8) return;
        uint8_t b = channel_.GetByte();
        if (channel_.InputEnded()) {
            channel_.TakeZeroByte();
            b = 0;
        }
        pending_ = static_cast<uint16_t>(pending_ | b << (8 - count_));
        count_ += 8;
    }

    Channel& channel_;
    uint16_t pending_ = 0;
    int count_ = 0;
};

// child_ entries name the even node of a sibling pair. Each bit picks node c or c + 1, and that
// node's entry names the next pair, until an entry at or above kLeaf names the symbol. The model
// is updated before returning, so it changes as the encoder's did.
int DecodeSymbol(Model& model, BitReader& in) {
    int c = model.RootChild();
    while (c < kLeaf) c = model.Child(c + static_cast<int>(in.Bits(1)));
    model.Update(c - kLeaf);
    return c - kLeaf;
}

// The 8 bits read hold the code for u in front and 8 - length low bits after it; length - 2 more
// bits make six. Example: 0x2B lies between codes 0x20 and 0x30, so u = 1 and length is 4. With 01
// read, (0x2B << 2 | 1) & 63 = 45, and the position is 64 + 45 = 109.
int DecodePosition(BitReader& in) {
    const unsigned first = in.Bits(8);
    int u = 0;
    while (u < 63 && kPositionCodes[static_cast<size_t>(u) + 1] <= first) ++u;
    const int length = PositionCodeLength(u);
    const unsigned low = ((first << (length - 2)) | in.Bits(length - 2)) & 63;
    return u * 64 + static_cast<int>(low);
}

}  // namespace

// Runs until at least destSize bytes have gone out. The count is tested only between symbols, so
// every byte of a match goes through put.
void LZHExpand(Channel& channel, int32_t destSize) {
    if (destSize == 0) return;
    Model model;
    BitReader in(channel);
    std::vector<uint8_t> ring(kRing, 0x20);
    int r = kFirstWrite;
    int64_t count = 0;
    auto put = [&](uint8_t b) {
        channel.PutByte(b);
        ring[static_cast<size_t>(r)] = b;
        r = (r + 1) % kRing;
        ++count;
    };
    while (count < destSize) {
        const int c = DecodeSymbol(model, in);
        if (c < 256) {
            put(static_cast<uint8_t>(c));
        } else {
            // The position is the distance minus one, measured back from the next slot to write.
            // Adding kRing keeps the value non-negative before the modulo.
            const int start = (r - DecodePosition(in) - 1 + kRing) % kRing;
            // Bytes are copied one at a time from the ring, so a match that overlaps the bytes it
            // writes repeats them. Position 0 with length 5 repeats the last byte five times.
            for (int k = 0; k < c - 253; ++k) put(ring[static_cast<size_t>((start + k) % kRing)]);
        }
    }
}

// ---- Compression ----

namespace {

// Index 4096 is no node; each slot from 0 to 4095 is the node for the string starting there.
constexpr int kNil = kRing;
// A root's tree hangs from its right link; there are 256 × 16 roots.
constexpr int kTreeRoot = kRing + 1;  // roots 4097..8192

class MatchFinder {
public:
    explicit MatchFinder(const std::vector<uint8_t>& ring)
        : ring_(ring), left_(kRing, kNil), right_(kTreeRoot + 4096, kNil), parent_(kRing + 1, kNil) {}

    int matchLength = 0;
    int matchPosition = 0;  // distance minus one

    // Adds the string at r to its root's tree. On the way down it records the longest match of 3
    // or more bytes and its distance; an equal length with a shorter distance replaces the one
    // kept. If a node matches all 60 bytes, r takes its place and the older node leaves the tree.
    void Insert(int r) {
        left_[Index(r)] = right_[Index(r)] = kNil;
        matchLength = 0;
        int p = RootOf(r);
        // cmp starts positive, so the first step from the root goes right.
        int cmp = 1;
        for (;;) {
            std::vector<int>& side = cmp >= 0 ? right_ : left_;
            if (side[Index(p)] == kNil) {
                side[Index(p)] = r;
                parent_[Index(r)] = p;
                return;
            }
            p = side[Index(p)];
            const int i = CommonLength(r, p);
            // At a full match cmp is 0, but that case returns through Replace before the next
            // step.
            cmp = i < kMaxMatch ? At(r, i) - At(p, i) : 0;
            // Strings under one root need not share their first 3 bytes, because the root folds
            // bytes 1 and 2 down to 4 bits. Matches shorter than 3 are not kept.
            if (i < 3) continue;
            // Distance minus one, modulo the ring. For r = 5 and p = 4090: ((5 - 4090) & 4095) - 1
            // = 11 - 1 = 10.
            const int distance = ((r - p) & (kRing - 1)) - 1;
            if (i > matchLength) {
                matchPosition = distance;
                matchLength = i;
                if (i == kMaxMatch) {
                    Replace(p, r);
                    return;
                }
            } else if (i == matchLength && distance < matchPosition) {
                matchPosition = distance;
            }
        }
    }

    // Removes the string at p, if it is in a tree, as in an ordinary binary search tree. A node
    // with one child is replaced by that child; a node with two is replaced by the rightmost node
    // of its left subtree.
    void Delete(int p) {
        if (parent_[Index(p)] == kNil) return;
        int q;
        if (right_[Index(p)] == kNil) {
            q = left_[Index(p)];
        } else if (left_[Index(p)] == kNil) {
            q = right_[Index(p)];
        } else {
            q = left_[Index(p)];
            // If that rightmost node is not p's left child itself, it first hands its place to its
            // own left subtree and takes over p's left subtree.
            if (right_[Index(q)] != kNil) {
                while (right_[Index(q)] != kNil) q = right_[Index(q)];
                right_[Index(parent_[Index(q)])] = left_[Index(q)];
                SetParent(left_[Index(q)], parent_[Index(q)]);
                left_[Index(q)] = left_[Index(p)];
                SetParent(left_[Index(p)], q);
            }
            right_[Index(q)] = right_[Index(p)];
            SetParent(right_[Index(p)], q);
        }
        SetParent(q, parent_[Index(p)]);
        ReplaceChild(parent_[Index(p)], p, q);
        parent_[Index(p)] = kNil;
    }

private:
    static size_t Index(int node) { return static_cast<size_t>(node); }
    int At(int position, int offset) const { return ring_[Index((position + offset) % kRing)]; }

    // Byte 0 picks one of 256 roots, and bytes 1 and 2, XORed and folded to 4 bits, pick one of 16
    // groups. Example: 0x12 ^ 0x34 = 0x26, and (0x26 ^ 0x02) & 15 = 4, giving 4097 + byte 0 +
    // 1024.
    int RootOf(int r) const {
        const int x = At(r, 1) ^ At(r, 2);
        return kTreeRoot + At(r, 0) + 256 * ((x ^ (x >> 4)) & 15);
    }

    int CommonLength(int a, int b) const {
        int i = 0;
        while (i < kMaxMatch && At(a, i) == At(b, i)) ++i;
        return i;
    }

    void SetParent(int node, int parent) {
        if (node != kNil) parent_[Index(node)] = parent;
    }

    void ReplaceChild(int parent, int from, int to) {
        if (right_[Index(parent)] == from)
            right_[Index(parent)] = to;
        else
            left_[Index(parent)] = to;
    }

    // r takes the place of p, whose string equals it in all 60 bytes.
    void Replace(int p, int r) {
        // r inherits p's parent and both of its subtrees. p is marked out of the tree, so a later
        // Delete(p) does nothing.
        parent_[Index(r)] = parent_[Index(p)];
        left_[Index(r)] = left_[Index(p)];
        right_[Index(r)] = right_[Index(p)];
        SetParent(left_[Index(p)], r);
        SetParent(right_[Index(p)], r);
        ReplaceChild(parent_[Index(p)], p, r);
        parent_[Index(p)] = kNil;
    }

    const std::vector<uint8_t>& ring_;
    std::vector<int> left_;
    std::vector<int> right_;
    std::vector<int> parent_;
};

// Child pairs sit at an even node and the odd node after it, so a node's lowest bit is the branch
// taken into it. Bits are gathered from leaf to root and sent from root to leaf, the order
// DecodeSymbol reads them.
void EncodeSymbol(Model& model, BitWriter& out, int symbol) {
    std::vector<int> bits;  // leaf first
    for (int node = model.LeafOf(symbol); node != kRoot; node = model.Parent(node)) bits.push_back(node & 1);
    for (auto bit = bits.rbegin(); bit != bits.rend(); ++bit) out.Bits(1, static_cast<uint32_t>(*bit));
    model.Update(symbol);
}

// The upper six bits go out as their prefix code, taken from the top of the left-aligned table
// entry, followed by the low six bits as they are.
void EncodePosition(BitWriter& out, int position) {
    const int u = position >> 6;
    const int length = PositionCodeLength(u);
    out.Bits(length, kPositionCodes[static_cast<size_t>(u)] >> (8 - length));
    out.Bits(6, static_cast<uint32_t>(position & 63));
}

}  // namespace

void LZHCompress(Channel& channel) {
    Model model;
    BitWriter out(channel);
    std::vector<uint8_t> ring(kRing, 0x20);
    MatchFinder finder(ring);
    // s starts 60 slots ahead of r, modulo the ring: it is the oldest string, whose slot the next
    // input byte overwrites.
    int s = 0;
    int r = kFirstWrite;
    // Once the input has ended no further byte is taken, so that the bytes
    // summed are exactly the bytes coded (a stopped chunk's rest included).
    bool ended = false;
    auto next = [&channel, &ended](uint8_t& c) {
        if (!ended) {
            c = channel.GetByte();
            ended = channel.InputEnded();
        }
        return !ended;
    };
    int len = 0;
    uint8_t c = 0;
    while (len < kMaxMatch && next(c)) ring[static_cast<size_t>(r + len++)] = c;
    // Empty input writes nothing, not even through Finish.
    if (len == 0) return;
    // The 60 strings before r, spaces running into the look-ahead, go into the trees so that the
    // first bytes can match the ring's initial spaces. Inserting r last leaves its match in
    // matchLength and matchPosition.
    for (int i = 1; i <= kMaxMatch; ++i) finder.Insert(r - i);
    finder.Insert(r);
    while (len > 0) {
        // A match may run past the end of the input into stale ring bytes, so it is cut to the
        // bytes still ahead.
        if (finder.matchLength > len) finder.matchLength = len;
        if (finder.matchLength <= 2) {
            // Set to 1 so that the loops below advance by one byte after a literal.
            finder.matchLength = 1;
            EncodeSymbol(model, out, ring[static_cast<size_t>(r)]);
        } else {
            EncodeSymbol(model, out, finder.matchLength + 253);
            EncodePosition(out, finder.matchPosition);
        }
        // Each byte advanced drops the oldest string and inserts the string at the new r, so the
        // finder ends holding the match for the next position.
        const int last = finder.matchLength;
        int i = 0;
        for (; i < last && next(c); ++i) {
            // The string at s leaves its tree before its slot is overwritten.
            finder.Delete(s);
            ring[static_cast<size_t>(s)] = c;
            s = (s + 1) % kRing;
            r = (r + 1) % kRing;
            finder.Insert(r);
        }
        // After the input ends, no byte is written. Each step shortens the look-ahead, and nothing
        // is inserted once it is empty.
        for (; i < last; ++i) {
            finder.Delete(s);
            s = (s + 1) % kRing;
            r = (r + 1) % kRing;
            if (--len > 0) finder.Insert(r);
        }
    }
    out.Finish();
}

}  // namespace zrref

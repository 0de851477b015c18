// The encoder's match finder: binary search trees of ring strings hung from
// 4096 roots (first byte and a hash of the next two). Each node records how
// many leading bytes it shares with its parent, so a search step can start
// comparing where the strings may first differ.
#include "common_prefix.h"
#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

namespace {

inline int RootOf(const uint8_t* key) {
    unsigned x = key[1] ^ key[2];
    unsigned h = (x ^ (x >> 4)) & 15;
    return kRootBase + key[0] + 256 * static_cast<int>(h);
}

inline uint16_t MatchPosition(int r, int p) { return static_cast<uint16_t>(((r - p) & kRingMask) - 1); }

}  // namespace

// Offset of the first difference between the strings at a and b, known to
// agree before offset from; kMaxMatch when they agree throughout.
inline int MatchFinder::CommonPrefix(int a, int b, int from) const {
    return CommonPrefixLength(LZHRing + a, LZHRing + b, from, kMaxMatch);
}

// LZHShared[n] := the prefix that the strings of n and b share (1 under a
// root), the first a bytes being known equal.
inline void MatchFinder::SetShared(int a, int b, int n) {
    LZHShared[n] = static_cast<uint8_t>(b >= kRingSize ? 1 : CommonPrefix(b, n, a));
}

// Corrects LZHShared[y] when y, a child of x, takes x's place under a.
inline void MatchFinder::LiftShared(int a, int x, int y) {
    if (LZHShared[x] == LZHShared[y])
        SetShared(LZHShared[x], a, y);
    else if (LZHShared[x] < LZHShared[y])
        LZHShared[y] = LZHShared[x];
}

// In p's parent, the child entry that held p now holds q.
inline void MatchFinder::ReplaceChild(int p, int q) {
    int parent = LZHParent[p];
    // Either side is as likely: the entry is chosen without a branch.
    int16_t* right = &LZHRight[parent];
    int16_t* left = &LZHLeft[parent];
    *(*right == p ? right : left) = static_cast<int16_t>(q);
}

// A string equal to p's over all kMaxMatch bytes takes p's place.
void MatchFinder::ReplaceNode(int p, int r) {
    LZHShared[r] = LZHShared[p];
    LZHParent[r] = LZHParent[p];
    LZHLeft[r] = LZHLeft[p];
    LZHRight[r] = LZHRight[p];
    LZHParent[LZHLeft[p]] = static_cast<int16_t>(r);
    LZHParent[LZHRight[p]] = static_cast<int16_t>(r);
    ReplaceChild(p, r);
    LZHParent[p] = kNil;
}

void MatchFinder::InitTree() {
    for (int i = kRootBase; i < kRootBase + kRootCount; ++i) LZHRight[i] = kNil;
    for (int i = 0; i < kRingSize; ++i) LZHParent[i] = kNil;
}

// Walks the string at r down its tree and hangs it where the walk ends (or
// in the place of a string equal over all kMaxMatch bytes). With
// kFindMatch it also leaves the longest match met on the way; the walk
// itself does not depend on that.
//
// The walk checks no index, for these reasons. r is a ring position below
// kRingSize, and the walk only follows links that are not kNil, which hold
// ring positions; so the strings at r and p, kMaxMatch bytes each, lie
// within the ring and its mirrored tail, and i and q never exceed
// kMaxMatch. Every step goes one level down a finite tree, so the walk ends.
template <bool kFindMatch>
void MatchFinder::AddToTree(int r) {
    const uint8_t* key = LZHRing + r;
    int16_t* const left = LZHLeft;
    int16_t* const right = LZHRight;
    left[r] = right[r] = kNil;
    int p = RootOf(key);
    int cmp = 1;
    int i = 1;  // bytes that key shares with the last node compared
    // The match so far, kept here and stored once at the end.
    int matchLen = 0;
    unsigned matchPos = LZHMatchPos;
    for (;;) {
        int16_t* link = cmp >= 0 ? &right[p] : &left[p];
        if (*link == kNil) {
            *link = static_cast<int16_t>(r);
            LZHParent[r] = static_cast<int16_t>(p);
            LZHShared[r] = static_cast<uint8_t>(i);
            break;
        }
        p = *link;
        const uint8_t* node = LZHRing + p;
        int q = LZHShared[p];
        if (q < i) {
            // key agrees with the parent further than p does: they part at q.
            i = q;
            cmp = key[i] - node[i];
        } else {
            // Where q > i, p agrees with the parent where key departs, so the
            // comparison stops at once with the sign it had: one path for
            // both cases spares an unforeseeable branch.
            i = CommonPrefix(r, p, i);
            cmp = i < kMaxMatch ? key[i] - node[i] : 0;
        }
        if (i == kMaxMatch) {
            // Longer than any match so far, which would have ended the walk.
            matchLen = i;
            matchPos = MatchPosition(r, p);
            ReplaceNode(p, r);
            break;
        }
        if (!kFindMatch || i < kMinMatch) continue;
        unsigned pos = MatchPosition(r, p);
        if (i > matchLen || (i == matchLen && pos < matchPos)) {  // the nearest of equals
            matchLen = i;
            matchPos = pos;
        }
    }
    if (kFindMatch) {
        LZHMatchLen = static_cast<uint16_t>(matchLen);
        LZHMatchPos = static_cast<uint16_t>(matchPos);
    }
}

void MatchFinder::InsertString(int r) { AddToTree<true>(r); }

void MatchFinder::AddString(int r) { AddToTree<false>(r); }

void MatchFinder::DeleteString(int p) {
    if (LZHParent[p] == kNil) return;
    int q;
    if (LZHRight[p] == kNil) {
        q = LZHLeft[p];
        if (q != kNil) LiftShared(LZHParent[p], p, q);
    } else if (LZHLeft[p] == kNil) {
        q = LZHRight[p];
        LiftShared(LZHParent[p], p, q);
    } else {
        // Two children: the greatest node of the left subtree takes p's place.
        q = LZHLeft[p];
        if (LZHRight[q] != kNil) {
            do q = LZHRight[q];
            while (LZHRight[q] != kNil);
            if (LZHLeft[q] != kNil) LiftShared(LZHParent[q], q, LZHLeft[q]);
            SetShared(1, q, LZHLeft[p]);
            LZHRight[LZHParent[q]] = LZHLeft[q];
            LZHParent[LZHLeft[q]] = LZHParent[q];
            LZHLeft[q] = LZHLeft[p];
            LZHParent[LZHLeft[p]] = static_cast<int16_t>(q);
        }
        SetShared(1, LZHParent[p], q);
        SetShared(1, q, LZHRight[p]);
        LZHRight[q] = LZHRight[p];
        LZHParent[LZHRight[p]] = static_cast<int16_t>(q);
    }
    LZHParent[q] = LZHParent[p];
    ReplaceChild(p, q);
    LZHParent[p] = kNil;
}

}  // namespace instcompress::lzh

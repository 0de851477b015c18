// The LZH encoder: a greedy parse into literals and matches of 3 to 60
// bytes, coded with the adaptive model and the fixed position code.
#include "codec_channel.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

void LZHWriteBits(int n, uint16_t code) {
    LZHOutBits = static_cast<uint16_t>(LZHOutBits | (code >> LZHOutBitCount));
    int count = LZHOutBitCount + n;
    if (count >= 8) {
        CodecPutByte(static_cast<uint8_t>(LZHOutBits >> 8));
        count -= 8;
        if (count >= 8) {
            CodecPutByte(static_cast<uint8_t>(LZHOutBits));
            count -= 8;
            // The code's last bits did not fit into the 16-bit buffer.
            LZHOutBits = static_cast<uint16_t>(static_cast<unsigned>(code) << (n - count));
        } else {
            LZHOutBits = static_cast<uint16_t>(LZHOutBits << 8);
        }
    }
    LZHOutBitCount = static_cast<uint8_t>(count);
}

void LZHEncodeSymbol(int symbol) {
    uint16_t* freq = ModelFreq;
    const int16_t* parent = ModelParent;
    // The path from the leaf up to the root, gathered into the top bits so
    // that the root's child ends up first. Like the decoder's walk, it
    // counts each node and notes the lowest one that this moves.
    int16_t path[kMaxDepth];
    int top = kMaxDepth;
    int lowestMove = -1;
    uint32_t code = 0;
    int node = parent[kLeafBase + symbol];
    do {
        code = (code >> 1) | (static_cast<uint32_t>(node & 1) << 31);
        path[--top] = static_cast<int16_t>(node);
        bool first = lowestMove < 0 && LZHNodeWillMove(freq, static_cast<unsigned>(node));
        lowestMove ^= (lowestMove ^ top) & -static_cast<int>(first);  // a select would compile to a branch
        ++freq[node];
        node = parent[node];
    } while (node != kRoot);
    int len = kMaxDepth - top;
    if (len <= 16) {
        LZHWriteBits(len, static_cast<uint16_t>(code >> 16));
    } else {
        LZHWriteBits(16, static_cast<uint16_t>(code >> 16));
        LZHWriteBits(len - 16, static_cast<uint16_t>(code));
    }
    LZHUpdateModelAlong(symbol, path + top, len, lowestMove < 0 ? -1 : lowestMove - top);
}

void LZHEncodePosition(int position) {
    int u = position >> 6;
    LZHWriteBits(LZHPosCodeLen[u], static_cast<uint16_t>(LZHPosCode[u] << 8));
    LZHWriteBits(6, static_cast<uint16_t>((position & 63) << 10));
}

void LZHFlushBits() {
    if (LZHOutBitCount > 0) CodecPutByte(static_cast<uint8_t>(LZHOutBits >> 8));
}

namespace {

// The encoder's view of the input: once the channel reports its end, no
// further byte is taken, so every byte it summed is also coded.
class InputReader {
public:
    bool Next(uint8_t& b) {
        if (ended_) return false;
        b = CodecGetByte();
        ended_ = CodecState.InputEnded;
        return !ended_;
    }

private:
    bool ended_ = false;
};

// Stores an input byte at ring position s and at its mirror behind the end.
inline void StoreRingByte(int s, uint8_t b) {
    LZHRing[s] = b;
    if (s < kMaxMatch - 1) LZHRing[s + kRingSize] = b;
}

// Only the match of the string coded next is used; the others just join
// the trees.
inline void InsertString(int r, bool matchUsed) {
    if (matchUsed)
        LZHInsertString(r);
    else
        LZHAddString(r);
}

void EncodeMatchOrLiteral(int r, int len) {
    if (LZHMatchLen > len) LZHMatchLen = static_cast<uint16_t>(len);
    if (LZHMatchLen < kMinMatch) {
        LZHMatchLen = 1;
        LZHEncodeSymbol(LZHRing[r]);
    } else {
        LZHEncodeSymbol(LZHMatchLen + kMatchSymbolBias);
        LZHEncodePosition(LZHMatchPos);
    }
}

}  // namespace

}  // namespace instcompress::lzh

namespace instcompress {

void LZHCompress() {
    using namespace lzh;
    rtl::OnScopeExit freeStorage(LZHFreeStorage);
    LZHAllocateModelStorage();
    LZHAllocateMatchStorage();
    LZHInitModel();
    LZHInitTree();
    LZHClearRing();
    InputReader input;
    int s = 0;
    int r = kFirstWritePos;
    int len = 0;  // bytes at r and after still to code
    for (uint8_t b; len < kMaxMatch && input.Next(b); ++len) LZHRing[r + len] = b;
    if (len == 0) return;
    // The spaces before the first byte are in the trees, so the input may
    // begin with a match into them.
    for (int i = 1; i <= kMaxMatch; ++i) LZHAddString(r - i);
    LZHInsertString(r);
    while (len > 0) {
        EncodeMatchOrLiteral(r, len);
        int last = LZHMatchLen;
        int i = 0;
        for (uint8_t b; i < last && input.Next(b); ++i) {
            LZHDeleteString(s);
            StoreRingByte(s, b);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            InsertString(r, i == last - 1);
        }
        // The input has ended: the look-ahead shrinks instead of refilling.
        for (; i < last; ++i) {
            LZHDeleteString(s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--len > 0) InsertString(r, i == last - 1);
        }
    }
    LZHFlushBits();
}

}  // namespace instcompress

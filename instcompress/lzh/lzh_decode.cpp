// The LZH decoder: bit input, symbols through the adaptive model, positions
// through the fixed prefix code, and the ring that matches copy from.
#include <cstring>

#include "codec_channel.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

namespace {

// The bit input, held in registers while it is in use: LZHInBits
// left-aligned in 32 bits, so bits shifted out of the top simply vanish.
class InBits {
public:
    InBits() : bits_(static_cast<uint32_t>(LZHInBits) << 16), count_(LZHInBitCount) {}
    void Save() const {
        LZHInBits = static_cast<uint16_t>(bits_ >> 16);
        LZHInBitCount = static_cast<uint8_t>(count_);
    }
    // Precedes every read. Keeps at least 8 valid bits by taking at most one
    // byte; bytes past the end of the input (or fetched after a stop
    // request) read as 0, as long as the padding lasts.
    void Refill() {
        if (count_ <= 8) {
            uint8_t b = CodecGetByte();
            if (CodecState.InputEnded) b = CodecPaddingByte();
            bits_ |= static_cast<uint32_t>(b) << (24 - count_);
            count_ += 8;
        }
    }
    unsigned Take(int n) {
        unsigned v = bits_ >> (32 - n);
        bits_ <<= n;
        count_ -= static_cast<unsigned>(n);
        return v;
    }

private:
    uint32_t bits_;
    unsigned count_;
};

inline unsigned ReadBits(int n) {
    InBits in;
    in.Refill();
    unsigned v = in.Take(n);
    in.Save();
    return v;
}

inline void EmitByte(uint8_t b, int& r) {
    CodecPutByte(b);
    LZHRing[r] = b;
    r = (r + 1) & kRingMask;
}

// Copies a match inside the ring and outputs it; returns the next write
// position. Byte by byte a match may read bytes it has just written, so the
// bulk copy is taken only when the source neither wraps nor overlaps the
// destination ahead of it (a source past the destination copies forward
// like the byte loop does).
inline int CopyMatch(int start, int r, int length) {
    if (r + length <= kRingSize) {
        uint8_t* const dest = LZHRing + r;
        if (start + length <= kRingSize && (start >= r || start + length <= r)) {
            std::memmove(dest, LZHRing + start, static_cast<size_t>(length));
        } else {
            for (int k = 0; k < length; ++k) dest[k] = LZHRing[(start + k) & kRingMask];
        }
        CodecPutBytes(dest, static_cast<size_t>(length));
        return (r + length) & kRingMask;
    }
    for (int k = 0; k < length; ++k) EmitByte(LZHRing[(start + k) & kRingMask], r);
    return r;
}

}  // namespace

unsigned LZHReadBit() { return ReadBits(1); }

unsigned LZHReadOctet() { return ReadBits(8); }

unsigned LZHReadBits(int n) { return ReadBits(n); }

int LZHDecodeSymbol() {
    const int16_t* child = ModelChild;
    uint16_t* freq = ModelFreq;
    // Walk down from the root: bit 0 takes the even child, 1 the odd one.
    // Every path ends at a leaf, so any bit sequence decodes. On the way each
    // node is counted, and the lowest one that this moves is noted for the
    // update, all without a branch (a select would compile to one).
    int16_t path[kMaxDepth];
    int depth = 0;
    int lowestMove = -1;
    InBits in;
    unsigned c = static_cast<uint16_t>(child[kRoot]);
    do {
        in.Refill();
        unsigned node = c + in.Take(1);
        lowestMove ^= (lowestMove ^ depth) & -static_cast<int>(LZHNodeWillMove(freq, node));
        ++freq[node];
        path[depth++] = static_cast<int16_t>(node);
        c = static_cast<uint16_t>(child[node]);
    } while (c < kLeafBase);
    in.Save();
    int symbol = static_cast<int>(c) - kLeafBase;
    LZHUpdateModelAlong(symbol, path, depth, lowestMove);
    return symbol;
}

int LZHDecodePosition() {
    unsigned octet = LZHReadOctet();
    unsigned u = LZHPosDecode[octet];
    int len = LZHPosDecodeLen[octet];
    // The octet's bits after the code are the first of the six low bits.
    unsigned low = ((octet << (len - 2)) | LZHReadBits(len - 2)) & 63;
    return static_cast<int>(u * 64 + low);
}

}  // namespace instcompress::lzh

namespace instcompress {

void LZHExpand(int32_t destSize) {
    using namespace lzh;
    if (destSize <= 0) return;
    rtl::OnScopeExit freeStorage(LZHFreeStorage);
    LZHAllocateModelStorage();
    LZHInitModel();
    LZHClearRing();
    int r = kFirstWritePos;
    // 64 bits: the last match may run up to 59 bytes past destSize.
    int64_t count = 0;
    while (count < destSize) {
        int symbol = LZHDecodeSymbol();
        if (symbol < 256) {
            EmitByte(static_cast<uint8_t>(symbol), r);
            ++count;
            continue;
        }
        int start = (r - LZHDecodePosition() - 1) & kRingMask;
        int length = symbol - kMatchSymbolBias;
        r = CopyMatch(start, r, length);
        count += length;
    }
}

}  // namespace instcompress

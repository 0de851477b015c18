// The LZH decoder: bit input, symbols through the adaptive model, positions
// through the fixed prefix code, and the ring that matches copy from.
#include "codec_channel.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace instcompress::lzh {

namespace {

// Keeps at least 8 valid bits by taking at most one byte per read; bytes
// past the end of the input (or fetched after a stop request) read as 0.
inline void RefillInBits() {
    if (LZHInBitCount <= 8) {
        uint8_t b = CodecGetByte();
        if (CodecState.InputEnded) b = 0;
        LZHInBits = static_cast<uint16_t>(LZHInBits | (b << (8 - LZHInBitCount)));
        LZHInBitCount = static_cast<uint8_t>(LZHInBitCount + 8);
    }
}

inline unsigned TakeInBits(int n) {
    unsigned bits = LZHInBits >> (16 - n);
    LZHInBits = static_cast<uint16_t>(LZHInBits << n);
    LZHInBitCount = static_cast<uint8_t>(LZHInBitCount - n);
    return bits;
}

inline void EmitByte(uint8_t b, int& r) {
    CodecPutByte(b);
    LZHRing[r] = b;
    r = (r + 1) & kRingMask;
}

}  // namespace

unsigned LZHReadBit() {
    RefillInBits();
    return TakeInBits(1);
}

unsigned LZHReadOctet() {
    RefillInBits();
    return TakeInBits(8);
}

unsigned LZHReadBits(int n) {
    RefillInBits();
    return TakeInBits(n);
}

int LZHDecodeSymbol() {
    const int16_t* child = ModelChild;
    // Walk down from the root: bit 0 takes the even child, 1 the odd one.
    // Every path ends at a leaf, so any bit sequence decodes.
    int c = child[kRoot];
    while (c < kLeafBase) c = child[c + static_cast<int>(LZHReadBit())];
    int symbol = c - kLeafBase;
    LZHUpdateModel(symbol);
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
    LZHStorageGuard guard;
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
        // Byte by byte, so a match may overlap the bytes it writes.
        for (int k = 0; k < length; ++k) EmitByte(LZHRing[(start + k) & kRingMask], r);
        count += length;
    }
}

}  // namespace instcompress

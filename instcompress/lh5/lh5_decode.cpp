// LH5 decoder: blocks of canonical Huffman codes over an 8192-byte window.
// Tables are checked when they are built, so symbol decoding needs no checks:
// every table entry and tree slot it can reach holds a symbol or a node.
#include "lh5/lh5_decode.h"

#include <algorithm>
#include <cstring>

#include "codec_channel.h"
#include "errors.h"
#include "lh5/lh5.h"
#include "lh5/lh5_storage.h"

namespace instcompress {

namespace {

constexpr uint16_t kWindowMask = LH5WindowSize - 1;
constexpr uint8_t kSmallCountWidthPreTree = 5;
constexpr uint8_t kSmallCountWidthPosition = 4;
constexpr int16_t kPreTreeZeroRunAfter = 3;
constexpr uint8_t kCharLenCountWidth = 9;
constexpr uint16_t kPackedLengthShift = 10;
constexpr uint16_t kPackedSymbolMask = (1u << kPackedLengthShift) - 1;

// The bit input: PeekWord, BitByte and BitByteCount. The symbol loop keeps
// it in locals, because every output byte it stores might otherwise alias
// the globals and force them back to memory.
struct BitInput {
    uint16_t peek;
    uint8_t byte;
    uint8_t count;
};

inline BitInput LoadBitInput() { return {PeekWord, BitByte, BitByteCount}; }

inline void StoreBitInput(const BitInput& bits) {
    PeekWord = bits.peek;
    BitByte = bits.byte;
    BitByteCount = bits.count;
}

// Drops n bits from peek and shifts in as many. A byte is taken from the
// channel only once one of its bits is needed; after the end of the input
// every byte is 0 and the channel is not asked again.
inline void Skip(BitInput& bits, uint8_t n) {
    while (n > bits.count) {
        n = static_cast<uint8_t>(n - bits.count);
        bits.peek = static_cast<uint16_t>((bits.peek << bits.count) | (bits.byte >> (8 - bits.count)));
        bits.byte = CodecState.InputEnded ? 0 : CodecGetByte();
        bits.count = 8;
    }
    bits.peek = static_cast<uint16_t>((bits.peek << n) | (bits.byte >> (8 - n)));
    bits.byte = static_cast<uint8_t>(bits.byte << n);
    bits.count = static_cast<uint8_t>(bits.count - n);
}

[[noreturn]] void RaiseBadDecodeTable() { throw ELZHBadDecodeTable(kMsgBadDecodeTable); }

// Follows the code bits in peek from mask downward until a symbol below N is
// reached. Complete codes built by MakeDecodeTable end within those 16 bits.
inline uint16_t WalkTree(uint16_t peek, uint16_t node, uint16_t N, uint16_t mask) {
    do {
        node = (peek & mask) ? TreeRight[node] : TreeLeft[node];
        mask >>= 1;
    } while (node >= N);
    return node;
}

void ReadBlockHeader() {
    BlockRemaining = ReadBits(16);
    ReadSmallLengths(LH5LenCodeSymbols, kSmallCountWidthPreTree, kPreTreeZeroRunAfter);
    ReadCharLenLengths();
    ReadSmallLengths(LH5PosSymbols, kSmallCountWidthPosition, -1);
}

// The single-symbol form: s is decoded from no bits. A value outside the
// alphabet would send decoding into TreeLeft/TreeRight, so it is refused.
void SetSingleSymbol(uint16_t s, uint16_t N, uint8_t* lengths, uint16_t* table, uint32_t tableEntries) {
    if (s >= N) RaiseBadDecodeTable();
    std::memset(lengths, 0, N);
    std::fill(table, table + tableEntries, s);
}

// A small-tree length: 3 bits, and from 7 on one more for each further 1
// bit, the first 0 bit ending it. Can give up to 20; MakeDecodeTable refuses
// lengths above 16 for symbols of the alphabet.
uint8_t ReadSmallLength() {
    auto v = static_cast<uint8_t>(PeekWord >> 13);
    if (v == 7) {
        for (uint16_t mask = 0x1000; PeekWord & mask; mask >>= 1) ++v;
    }
    SkipBits(v < 7 ? 3 : static_cast<uint8_t>(v - 3));
    return v;
}

}  // namespace

void SkipBits(uint8_t n) {
    BitInput bits = LoadBitInput();
    Skip(bits, n);
    StoreBitInput(bits);
}

uint16_t ReadBits(uint8_t n) {
    auto v = static_cast<uint16_t>(PeekWord >> (16 - n));
    SkipBits(n);
    return v;
}

void MakeDecodeTable(uint16_t N, const uint8_t* lengths, uint16_t T, uint16_t* table) {
    uint16_t count[LH5MaxCodeLength + 1] = {};
    for (uint16_t ch = 0; ch < N; ++ch) {
        if (lengths[ch] > LH5MaxCodeLength) RaiseBadDecodeTable();
        ++count[lengths[ch]];
    }
    // Sums kept in 32 bits: only a true total of 65536 is a complete code;
    // 0 or 131072 would pass a 16-bit test and leave entries unfilled.
    uint32_t start[LH5MaxCodeLength + 2];
    uint32_t weight[LH5MaxCodeLength + 1];
    uint32_t total = 0;
    for (uint16_t len = 1; len <= LH5MaxCodeLength; ++len) {
        start[len] = total;
        weight[len] = 1u << (LH5MaxCodeLength - len);
        total += count[len] * weight[len];
    }
    start[LH5MaxCodeLength + 1] = total;
    if (total != 1u << LH5MaxCodeLength) RaiseBadDecodeTable();

    const uint16_t shift = static_cast<uint16_t>(LH5MaxCodeLength - T);
    const uint32_t tableEntries = 1u << T;
    // Entries past the short codes get the long codes' nodes; 0 marks a
    // slot that has none yet.
    uint32_t shortEntries = start[T + 1] >> shift;
    std::fill(table + shortEntries, table + tableEntries, uint16_t{0});
    for (uint16_t len = 1; len <= T; ++len) {
        start[len] >>= shift;
        weight[len] >>= shift;
    }

    uint16_t avail = N;
    for (uint16_t ch = 0; ch < N; ++ch) {
        const uint8_t len = lengths[ch];
        if (len == 0) continue;
        const uint32_t code = start[len];
        const uint32_t next = code + weight[len];
        if (len <= T) {
            std::fill(table + code, table + next, ch);
        } else {
            uint16_t* slot = &table[code >> shift];
            for (uint32_t mask = 1u << (15 - T), bits = len - T; bits > 0; --bits, mask >>= 1) {
                if (*slot == 0) {
                    TreeLeft[avail] = 0;
                    TreeRight[avail] = 0;
                    *slot = avail++;
                }
                slot = (code & mask) ? &TreeRight[*slot] : &TreeLeft[*slot];
            }
            *slot = ch;
        }
        start[len] = next;
    }
}

void ReadSmallLengths(uint16_t N, uint8_t W, int16_t Z) {
    const uint16_t n = ReadBits(W);
    if (n == 0) {
        SetSingleSymbol(ReadBits(W), N, SmallLengths, SmallTable, 1u << SmallTableBits);
        return;
    }
    // n < 2^W and the zero run adds at most 3 past index 3: i stays below
    // 35, inside SmallLengths. Lengths beyond N - 1 are read and ignored.
    uint16_t i = 0;
    while (i < n) {
        SmallLengths[i++] = ReadSmallLength();
        if (i == Z) {
            const uint16_t zeros = ReadBits(2);
            std::memset(SmallLengths + i, 0, zeros);
            i = static_cast<uint16_t>(i + zeros);
        }
    }
    if (i < N) std::memset(SmallLengths + i, 0, N - i);
    MakeDecodeTable(N, SmallLengths, SmallTableBits, SmallTable);
}

namespace {

// The char/length code lengths, n of them, each through the pre-tree.
void ReadCharLenCodeLengths(uint16_t n) {
    uint16_t i = 0;
    while (i < n) {
        uint16_t t = SmallTable[PeekWord >> 8];
        if (t >= LH5LenCodeSymbols) t = WalkTree(PeekWord, t, LH5LenCodeSymbols, 0x80);
        SkipBits(SmallLengths[t]);
        if (t >= 3) {
            CharLenLengths[i++] = static_cast<uint8_t>(t - 2);  // i < n <= 511: inside the array
            continue;
        }
        uint16_t zeros = 1;
        if (t == 1) zeros = static_cast<uint16_t>(ReadBits(4) + 3);
        if (t == 2) zeros = static_cast<uint16_t>(ReadBits(9) + 20);
        // The last entry, index 510, lies outside the alphabet and is ignored
        // like a count of 511 is; a run past it is damage.
        if (i + zeros > kCharLenLengthEntries) RaiseBadDecodeTable();
        std::memset(CharLenLengths + i, 0, zeros);
        i = static_cast<uint16_t>(i + zeros);
    }
    if (i < LH5CharLenSymbols) std::memset(CharLenLengths + i, 0, LH5CharLenSymbols - i);
}

// One table load per symbol: each direct entry also carries its code length
// from bit 10 up. Tree nodes (510 to 1019) keep a length field of 0.
void PackCharLenTable() {
    for (uint32_t i = 0; i < (1u << CharLenTableBits); ++i) {
        const uint16_t c = CharLenTable[i];
        if (c < LH5CharLenSymbols)
            CharLenTable[i] = static_cast<uint16_t>(c | (CharLenLengths[c] << kPackedLengthShift));
    }
}

}  // namespace

void ReadCharLenLengths() {
    const uint16_t n = ReadBits(kCharLenCountWidth);
    if (n == 0) {
        SetSingleSymbol(ReadBits(kCharLenCountWidth), LH5CharLenSymbols, CharLenLengths, CharLenTable,
                        1u << CharLenTableBits);
    } else {
        ReadCharLenCodeLengths(n);
        MakeDecodeTable(LH5CharLenSymbols, CharLenLengths, CharLenTableBits, CharLenTable);
    }
    PackCharLenTable();
}

namespace {

inline uint16_t DecodeCharLen(BitInput& bits) {
    if (BlockRemaining == 0) [[unlikely]] {
        StoreBitInput(bits);
        ReadBlockHeader();
        bits = LoadBitInput();
    }
    --BlockRemaining;  // a size of 0 wraps to 65535 here: 65536 symbols
    const uint16_t entry = CharLenTable[bits.peek >> (16 - CharLenTableBits)];
    uint16_t c = entry & kPackedSymbolMask;
    if (c < LH5CharLenSymbols) {
        Skip(bits, static_cast<uint8_t>(entry >> kPackedLengthShift));
    } else {
        Skip(bits, CharLenTableBits);
        c = WalkTree(bits.peek, c, LH5CharLenSymbols, 0x8000);
        Skip(bits, static_cast<uint8_t>(CharLenLengths[c] - CharLenTableBits));
    }
    return c;
}

inline uint16_t DecodePosition(BitInput& bits) {
    uint16_t slot = SmallTable[bits.peek >> (16 - SmallTableBits)];
    if (slot < LH5PosSymbols) {
        Skip(bits, SmallLengths[slot]);
    } else {
        Skip(bits, SmallTableBits);
        slot = WalkTree(bits.peek, slot, LH5PosSymbols, 0x8000);
        Skip(bits, static_cast<uint8_t>(SmallLengths[slot] - SmallTableBits));
    }
    if (slot == 0) return 0;
    const auto extraBits = static_cast<uint8_t>(slot - 1);
    const auto extra = static_cast<uint16_t>(bits.peek >> (16 - extraBits));
    Skip(bits, extraBits);
    return static_cast<uint16_t>((1u << extraBits) + extra);
}

// Copies a match inside the window and outputs it; returns the next
// position. Byte by byte a match may read bytes it has just written, so the
// bulk copy is taken only when the source neither wraps nor overlaps the
// destination ahead of it (a source past the destination copies forward
// like the byte loop does).
inline uint16_t CopyMatch(uint8_t* window, uint16_t src, uint16_t pos, uint16_t length) {
    if (pos + length <= LH5WindowSize) {
        uint8_t* const dest = window + pos;
        if (src + length <= LH5WindowSize && (src >= pos || src + length <= pos)) {
            std::memmove(dest, window + src, length);
        } else {
            for (uint16_t m = 0; m < length; ++m) {
                dest[m] = window[src];
                src = (src + 1) & kWindowMask;
            }
        }
        CodecPutBytes(dest, length);
        return static_cast<uint16_t>((pos + length) & kWindowMask);
    }
    for (uint16_t m = 0; m < length; ++m) {
        const uint8_t b = window[src];
        window[pos] = b;
        CodecPutByte(b);
        src = (src + 1) & kWindowMask;
        pos = (pos + 1) & kWindowMask;
    }
    return pos;
}

}  // namespace

uint16_t DecodeCharLen() {
    BitInput bits = LoadBitInput();
    const uint16_t c = DecodeCharLen(bits);
    StoreBitInput(bits);
    return c;
}

uint16_t DecodePosition() {
    BitInput bits = LoadBitInput();
    const uint16_t p = DecodePosition(bits);
    StoreBitInput(bits);
    return p;
}

void LH5Expand(int32_t destSize) {
    if (destSize == 0) return;
    LH5StorageGuard storage(false);
    SkipBits(16);
    BitInput bits = LoadBitInput();
    uint8_t* const window = LH5Window;
    std::memset(window, ' ', LH5WindowSize);
    uint16_t pos = 0;
    // Counted down so that a last match past a size near 2^31 cannot overflow.
    int32_t remaining = destSize;
    while (remaining > 0) {
        const uint16_t c = DecodeCharLen(bits);
        if (c <= 255) {
            window[pos] = static_cast<uint8_t>(c);
            CodecPutByte(static_cast<uint8_t>(c));
            pos = (pos + 1) & kWindowMask;
            --remaining;
            continue;
        }
        const uint16_t length = static_cast<uint16_t>(c - (256 - LH5MinMatch));
        // No test of the distance: a reference before the start reads spaces.
        uint16_t src = static_cast<uint16_t>((pos - DecodePosition(bits) - 1) & kWindowMask);
        remaining -= length;
        pos = CopyMatch(window, src, pos, length);
    }
}

}  // namespace instcompress

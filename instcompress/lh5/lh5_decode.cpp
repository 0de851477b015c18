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

[[noreturn]] void RaiseBadDecodeTable() { throw ELZHBadDecodeTable(kMsgBadDecodeTable); }

// Follows the code bits at the top of PeekWord from mask downward until a
// symbol below N is reached. Complete codes built by MakeDecodeTable end
// within the 16 bits of PeekWord.
inline uint16_t WalkTree(uint16_t node, uint16_t N, uint16_t mask) {
    do {
        node = (PeekWord & mask) ? TreeRight[node] : TreeLeft[node];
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
    while (n > BitByteCount) {
        n = static_cast<uint8_t>(n - BitByteCount);
        PeekWord = static_cast<uint16_t>((PeekWord << BitByteCount) | (BitByte >> (8 - BitByteCount)));
        BitByte = CodecState.InputEnded ? 0 : CodecGetByte();
        BitByteCount = 8;
    }
    PeekWord = static_cast<uint16_t>((PeekWord << n) | (BitByte >> (8 - n)));
    BitByte = static_cast<uint8_t>(BitByte << n);
    BitByteCount = static_cast<uint8_t>(BitByteCount - n);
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

void ReadCharLenLengths() {
    const uint16_t n = ReadBits(kCharLenCountWidth);
    if (n == 0) {
        SetSingleSymbol(ReadBits(kCharLenCountWidth), LH5CharLenSymbols, CharLenLengths, CharLenTable,
                        1u << CharLenTableBits);
        return;
    }
    uint16_t i = 0;
    while (i < n) {
        uint16_t t = SmallTable[PeekWord >> 8];
        if (t >= LH5LenCodeSymbols) t = WalkTree(t, LH5LenCodeSymbols, 0x80);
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
    MakeDecodeTable(LH5CharLenSymbols, CharLenLengths, CharLenTableBits, CharLenTable);
}

uint16_t DecodeCharLen() {
    if (BlockRemaining == 0) [[unlikely]]
        ReadBlockHeader();
    --BlockRemaining;  // a size of 0 wraps to 65535 here: 65536 symbols
    uint16_t c = CharLenTable[PeekWord >> (16 - CharLenTableBits)];
    if (c < LH5CharLenSymbols) {
        SkipBits(CharLenLengths[c]);
    } else {
        SkipBits(CharLenTableBits);
        c = WalkTree(c, LH5CharLenSymbols, 0x8000);
        SkipBits(static_cast<uint8_t>(CharLenLengths[c] - CharLenTableBits));
    }
    return c;
}

uint16_t DecodePosition() {
    uint16_t slot = SmallTable[PeekWord >> (16 - SmallTableBits)];
    if (slot < LH5PosSymbols) {
        SkipBits(SmallLengths[slot]);
    } else {
        SkipBits(SmallTableBits);
        slot = WalkTree(slot, LH5PosSymbols, 0x8000);
        SkipBits(static_cast<uint8_t>(SmallLengths[slot] - SmallTableBits));
    }
    if (slot == 0) return 0;
    const auto extraBits = static_cast<uint8_t>(slot - 1);
    return static_cast<uint16_t>((1u << extraBits) + ReadBits(extraBits));
}

void LH5Expand(int32_t destSize) {
    if (destSize == 0) return;
    LH5StorageGuard storage(false);
    SkipBits(16);
    uint8_t* const window = LH5Window;
    std::memset(window, ' ', LH5WindowSize);
    uint16_t pos = 0;
    // Counted down so that a last match past a size near 2^31 cannot overflow.
    int32_t remaining = destSize;
    while (remaining > 0) {
        const uint16_t c = DecodeCharLen();
        if (c <= 255) {
            window[pos] = static_cast<uint8_t>(c);
            CodecPutByte(static_cast<uint8_t>(c));
            pos = (pos + 1) & kWindowMask;
            --remaining;
            continue;
        }
        const uint16_t length = static_cast<uint16_t>(c - (256 - LH5MinMatch));
        // No test of the distance: a reference before the start reads spaces.
        uint16_t src = static_cast<uint16_t>((pos - DecodePosition() - 1) & kWindowMask);
        remaining -= length;
        for (uint16_t m = 0; m < length; ++m) {
            const uint8_t b = window[src];
            window[pos] = b;
            CodecPutByte(b);
            src = (src + 1) & kWindowMask;
            pos = (pos + 1) & kWindowMask;
        }
    }
}

}  // namespace instcompress

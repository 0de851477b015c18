// LH5 decoder: blocks of canonical Huffman codes over an 8192-byte window.
// Tables are checked when they are built, so symbol decoding needs no checks:
// every table entry and tree slot it can reach holds a symbol or a node.
#include "lh5/lh5_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec_channel.h"
#include "errors.h"
#include "lh5/lh5.h"
#include "lh5/lh5_storage.h"
#include "rtl/byte_order.h"
#include "rtl/heap_array.h"

// The launchers (expand-only builds) decode every symbol on the general
// path: the runs' code would not fit in their size.
#if defined(ZR_EXPAND_ONLY) && !defined(ZR_LH5_COMPACT)
#define ZR_LH5_COMPACT
#endif

namespace instcompress::lh5 {

namespace {

constexpr uint16_t kWindowMask = LH5WindowSize - 1;
constexpr uint16_t kPackedLengthShift = 10;
constexpr uint16_t kPackedSymbolMask = (1u << kPackedLengthShift) - 1;

// The next byte from the channel; once the input has ended the channel is
// not asked again, and every byte is padding.
inline uint8_t NextInputByte() {
    if (!CodecState.InputEnded) {
        const uint8_t b = CodecGetByte();
        if (!CodecState.InputEnded) return b;
    }
    return CodecPaddingByte();
}

// The decoder's one bit input, for block headers and symbols alike. It
// lives in LH5Expand's locals, where the symbol loop keeps it in registers
// (every output byte it stores could alias a global). It holds up to 63 bits
// and reads ahead inside the current input chunk, which is invisible
// outside; the next chunk is fetched only when one of its bits is needed,
// so refills, progress reports and stop requests come where a reader taking
// one byte at a time would meet them. Bytes read ahead are handed back when
// the expansion ends.
struct BitInput {
    uint64_t buf;        // the next bit is bit 63; bits past count are 0 or the ones that follow
    uint32_t count;      // valid bits in buf, at least 16 between reads
    const uint8_t* in;   // CodecState.InPtr
    const uint8_t* end;  // the chunk's end; in itself once the input has ended
};

BitInput StartBitInput() {
    const TCodecState& s = CodecState;
    return {0, 0, s.InPtr, s.InputEnded ? s.InPtr : s.InEnd};
}

// Leaves the channel where a byte-at-a-time reader holding 16 look-ahead
// bits would, for the input sum: whole bytes beyond the 16 + 7 bits such a
// reader holds were read ahead by an eight-byte fill, from the current chunk
// (a chunk is only fetched for a needed byte). The key position is not
// looked at again once the expansion ends, and stays where the fills left it.
void HandBackReadAhead(const BitInput& bits) {
    const uint32_t giveBack = (bits.count - 16) / 8;
    CodecState.InPtr = const_cast<uint8_t*>(bits.in - giveBack);
}

// One byte at a time until count reaches need: from the chunk, else a
// refill, or padding after the end.
[[gnu::noinline]] void FillSlowly(BitInput& bits, uint32_t need) {
    TCodecState& s = CodecState;
    while (bits.count < need) {
        uint8_t b;
        if (bits.in != bits.end) {
            b = *bits.in++;
            if (s.KeyInput) b = KeyByte(b);
        } else {
            s.InPtr = const_cast<uint8_t*>(bits.in);
            b = NextInputByte();
            bits.in = s.InPtr;
            bits.end = s.InputEnded ? s.InPtr : s.InEnd;
        }
        bits.buf |= uint64_t{b} << (56 - bits.count);
        bits.count += 8;
    }
}

// Loads the buffer to 56..63 valid bits from eight bytes of the chunk, which
// the caller has checked are there, XORed with key (the key bytes of those
// eight, the first in the top byte; 0 for an unkeyed input). The bits of
// the partly taken byte and beyond come along; the next fill ORs the same
// bits over them. Returns the number of bytes taken.
inline uint32_t FillFromChunk(BitInput& bits, uint64_t key = 0) {
    const uint64_t word = rtl::LoadBE64(bits.in);
    const uint32_t taken = (63 - bits.count) / 8;
    bits.buf |= (word ^ key) >> bits.count;
    bits.in += taken;
    bits.count |= 56;  // 56 + count % 8: eight more for each whole byte taken
    return taken;
}

// Tops the buffer up to at least 56 bits from an unkeyed chunk with eight
// bytes left; other cases go byte by byte.
inline void Fill(BitInput& bits, uint32_t need) {
    if (bits.end - bits.in >= 8 && !CodecState.KeyInput) {
        FillFromChunk(bits);
        return;
    }
    FillSlowly(bits, need);
}

// Makes at least need (at most 44) bits valid.
inline void Ensure(BitInput& bits, uint32_t need) {
    if (bits.count < need) Fill(bits, need);
}

// Drops n valid bits.
inline void Drop(BitInput& bits, uint32_t n) {
    bits.buf <<= n;
    bits.count -= n;
}

// Drops n (at most 28) bits, keeping 16 valid behind them.
inline void Skip(BitInput& bits, uint32_t n) {
    Ensure(bits, n + 16u);
    Drop(bits, n);
}

inline uint16_t Peek16(const BitInput& bits) { return static_cast<uint16_t>(bits.buf >> 48); }

// Follows the code bits in peek from mask downward until a symbol below N is
// reached. Complete codes built by MakeDecodeTable end within those 16 bits.
inline uint16_t WalkTree(uint16_t peek, uint16_t node, uint16_t N, uint16_t mask) {
    do {
        node = (peek & mask) ? TreeRight[node] : TreeLeft[node];
        mask >>= 1;
    } while (node >= N);
    return node;
}

// The next n (1..16) bits as a number, consumed.
uint16_t ReadBits(BitInput& bits, uint8_t n) {
    Ensure(bits, n + 16u);
    const auto v = static_cast<uint16_t>(bits.buf >> (64 - n));
    Drop(bits, n);
    return v;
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
uint8_t ReadSmallLength(BitInput& bits) {
    const uint16_t peek = Peek16(bits);
    auto v = static_cast<uint8_t>(peek >> 13);
    if (v == 7) {
        for (uint16_t mask = 0x1000; peek & mask; mask >>= 1) ++v;
    }
    Skip(bits, v < 7 ? 3u : v - 3u);
    return v;
}

// Reads the pre-tree or the position tree into SmallLengths and SmallTable:
// N symbols, a count of W bits, and the 2-bit zero-run field after zeroRunAfter
// lengths (kNoZeroRunField for none).
void ReadSmallLengths(BitInput& bits, uint16_t N, uint8_t W, int16_t zeroRunAfter) {
    const uint16_t n = ReadBits(bits, W);
    if (n == 0) {
        SetSingleSymbol(ReadBits(bits, W), N, SmallLengths, SmallTable, 1u << SmallTableBits);
        return;
    }
    // n < 2^W and the zero run adds at most 3 past index 3: i stays below
    // 35, inside SmallLengths. Lengths beyond N - 1 are read and ignored.
    uint16_t i = 0;
    while (i < n) {
        SmallLengths[i++] = ReadSmallLength(bits);
        if (i == zeroRunAfter) {
            const uint16_t zeros = ReadBits(bits, kZeroRunFieldWidth);
            std::memset(SmallLengths + i, 0, zeros);
            i = static_cast<uint16_t>(i + zeros);
        }
    }
    if (i < N) std::memset(SmallLengths + i, 0, N - i);
    MakeDecodeTable(N, SmallLengths, SmallTableBits, SmallTable);
}

// The char/length code lengths, n of them, each through the pre-tree.
void ReadCharLenCodeLengths(BitInput& bits, uint16_t n) {
    uint16_t i = 0;
    while (i < n) {
        const uint16_t peek = Peek16(bits);
        uint16_t t = SmallTable[peek >> (16 - SmallTableBits)] & kPackedSymbolMask;
        if (t >= LH5LenCodeSymbols) t = WalkTree(peek, t, LH5LenCodeSymbols, 0x80);
        Skip(bits, SmallLengths[t]);
        if (t >= kLengthSymbolBias + 1) {
            CharLenLengths[i++] = static_cast<uint8_t>(t - kLengthSymbolBias);  // i < n <= 511: inside the array
            continue;
        }
        uint16_t zeros = 1;
        if (t == kShortZeroRun) zeros = static_cast<uint16_t>(ReadBits(bits, kShortZeroRunBits) + kShortZeroRunMin);
        if (t == kLongZeroRun) zeros = static_cast<uint16_t>(ReadBits(bits, kLongZeroRunBits) + kLongZeroRunMin);
        // The last entry, index 510, lies outside the alphabet and is ignored
        // like a count of 511 is; a run past it is damage.
        if (i + zeros > kCharLenLengthEntries) RaiseBadDecodeTable();
        std::memset(CharLenLengths + i, 0, zeros);
        i = static_cast<uint16_t>(i + zeros);
    }
    if (i < LH5CharLenSymbols) std::memset(CharLenLengths + i, 0, LH5CharLenSymbols - i);
}

// Reads the char/length tree through the pre-tree into CharLenLengths and
// CharLenTable.
void ReadCharLenLengths(BitInput& bits) {
    const uint16_t n = ReadBits(bits, kCharLenCountWidth);
    if (n == 0) {
        SetSingleSymbol(ReadBits(bits, kCharLenCountWidth), LH5CharLenSymbols, CharLenLengths, CharLenTable,
                        1u << CharLenTableBits);
    } else {
        ReadCharLenCodeLengths(bits, n);
        MakeDecodeTable(LH5CharLenSymbols, CharLenLengths, CharLenTableBits, CharLenTable);
    }
}

// Reads the next block header; returns the block's symbol count, 1..65536
// (a size field of 0 means 65536).
uint32_t ReadBlockHeader(BitInput& bits) {
    const uint16_t size = ReadBits(bits, kBlockSizeWidth);
    ReadSmallLengths(bits, LH5LenCodeSymbols, kPreTreeCountWidth, kPreTreeZeroRunAfter);
    ReadCharLenLengths(bits);
    ReadSmallLengths(bits, LH5PosSymbols, kPositionCountWidth, kNoZeroRunField);
    return size == 0 ? 65536u : size;
}

// The next char/length symbol of the current block. The tables come in as
// arguments so that the symbol loop keeps their addresses in registers
// (they stay put for the whole run).
inline uint16_t DecodeCharLen(BitInput& bits, const uint16_t* charLenTable) {
    const uint16_t entry = charLenTable[Peek16(bits) >> (16 - CharLenTableBits)];
    uint16_t c = entry & kPackedSymbolMask;
    if (c < LH5CharLenSymbols) {
        Skip(bits, entry >> kPackedLengthShift);
    } else {
        Skip(bits, CharLenTableBits);
        c = WalkTree(Peek16(bits), c, LH5CharLenSymbols, 0x8000);
        Skip(bits, CharLenLengths[c] - CharLenTableBits);
    }
    return c;
}

// The next position p = distance - 1, 0..8191.
inline uint16_t DecodePosition(BitInput& bits, const uint16_t* smallTable) {
    const uint16_t entry = smallTable[Peek16(bits) >> (16 - SmallTableBits)];
    uint16_t slot = entry & kPackedSymbolMask;
    uint32_t codeBits = entry >> kPackedLengthShift;  // still to drop
    if (slot >= LH5PosSymbols) {
        Skip(bits, SmallTableBits);
        slot = WalkTree(Peek16(bits), slot, LH5PosSymbols, 0x8000);
        codeBits = SmallLengths[slot] - SmallTableBits;
    }
    if (slot <= 1) {
        Skip(bits, codeBits);
        return slot;
    }
    // The extra bits follow the code; both are dropped in one step, which
    // takes the same input bytes as two would.
    const uint32_t extraBits = slot - 1u;
    Ensure(bits, codeBits + extraBits + 16u);
    const auto extra = static_cast<uint16_t>((bits.buf << codeBits) >> (64 - extraBits));
    Drop(bits, codeBits + extraBits);
    return static_cast<uint16_t>((1u << extraBits) + extra);
}

// Copies a match that ends inside the window. Byte by byte a match may read
// bytes it has just written. A source at least eight bytes back, or wholly
// ahead without wrapping, is copied in fixed-size steps with the same result:
// a short match does not reach its own output, and in a long one each
// eight-byte step reads only bytes already final; the last step, placed at
// the match's end, rewrites some of them unchanged. A source one byte back
// repeats that byte.
inline void CopyMatch(uint8_t* window, uint32_t src, uint32_t pos, uint32_t length) {
    uint8_t* const dest = window + pos;
    const uint8_t* const from = window + src;
    if (src + 8 <= pos || (src >= pos + length && src + length <= LH5WindowSize)) {
        if (length >= 8) {
            for (uint32_t m = 0; m + 8 < length; m += 8) std::memcpy(dest + m, from + m, 8);
            std::memcpy(dest + length - 8, from + length - 8, 8);
        } else if (length >= 4) {
            std::memcpy(dest, from, 4);
            std::memcpy(dest + length - 4, from + length - 4, 4);
        } else {
            std::memcpy(dest, from, 2);
            std::memcpy(dest + length - 2, from + length - 2, 2);
        }
        return;
    }
    if (src + 1 == pos) {
        std::memset(dest, *from, length);
        return;
    }
    for (uint32_t m = 0; m < length; ++m) {
        dest[m] = window[src];
        src = (src + 1) & kWindowMask;
    }
}

// The window is full: it goes out, and decoding goes on at its start. The
// channel leaves an expansion's buffer as it is, so the bytes stay there as
// history.
inline uint32_t WrapWindow(uint8_t* window) {
    CodecOutputTo(window + LH5WindowSize);
    CodecMakeRoom();
    return 0;
}

// Copies a match that runs past the window's end; returns the next position.
uint32_t CopyWrappingMatch(uint8_t* window, uint32_t src, uint32_t pos, uint32_t length) {
    for (uint32_t m = 0; m < length; ++m) {
        if (pos == LH5WindowSize) pos = WrapWindow(window);
        window[pos++] = window[src];
        src = (src + 1) & kWindowMask;
    }
    return pos;
}

#ifndef ZR_LH5_COMPACT
// Symbols decoded without a test of the input or the window in between: see
// DecodeRun.
constexpr uint32_t kCopyOverrun = 32;  // bytes a match copy may write past the match's end
constexpr uint32_t kRunWindowLimit = LH5WindowSize - LH5MaxMatch - kCopyOverrun;
constexpr ptrdiff_t kRunInputBytes = 8;  // one fill's load

// Sixteen bytes, all read before any is written: a source ahead of the
// destination may overlap it.
inline void CopySixteen(uint8_t* dest, const uint8_t* from) {
    uint8_t step[16];
    std::memcpy(step, from, 16);
    std::memcpy(dest, step, 16);
}

// Copies a match of the given distance whose end lies at least
// kCopyOverrun bytes before the window's end. Sixteen-byte steps, two at
// least, may run up to 31 bytes past the match into the oldest history,
// which is saved first and put back after. The steps give the bytes a
// byte-by-byte copy gives when the source is 16 or more bytes back (a step
// reads only bytes already final), or ahead of the destination with all
// the steps' reads inside the window (each step reads before it writes,
// and never what an earlier step wrote; byte by byte, too, a source ahead
// reads nothing the match writes). One test tells these apart from the
// rest, so that which kind a match is costs no guess between conditions.
inline void CopyMatchInRun(uint8_t* window, uint32_t pos, uint32_t distance, uint32_t length) {
    uint8_t* const dest = window + pos;
    uint32_t src = (pos - distance) & kWindowMask;
    const uint8_t* const from = window + src;
    // distance <= pos (source behind), or distance >= pos + length + 32
    // (source ahead, its reads within the window): distance - pos - 1 wraps.
    const bool apart = (distance >= 16) & (distance - pos - 1 >= length + kCopyOverrun - 1);
    if (apart) [[likely]] {
        uint8_t saved[kCopyOverrun];
        std::memcpy(saved, dest + length, kCopyOverrun);
        CopySixteen(dest, from);
        CopySixteen(dest + 16, from + 16);
        for (uint32_t m = 32; m < length; m += 16) CopySixteen(dest + m, from + m);
        std::memcpy(dest + length, saved, kCopyOverrun);
        return;
    }
    if (distance == 1) {
        std::memset(dest, *from, length);
        return;
    }
    // A short distance repeats the bytes just written; a source that would
    // wrap goes round the ring.
    for (uint32_t m = 0; m < length; ++m) {
        dest[m] = window[src];
        src = (src + 1) & kWindowMask;
    }
}

// A position code with its extra bits, looked up by the next 8 bits: the
// bits that code and extra bits take together (at most 28) in bits 0..4, the
// mask of the extra bits in 5..16 and the distance they add to from bit 18.
// 0 for a code longer than 8 bits, which is walked.
using PositionTable = uint32_t[1u << SmallTableBits];
constexpr uint32_t kPositionMaskShift = 5;
constexpr uint32_t kPositionBitsMask = (1u << kPositionMaskShift) - 1;
constexpr uint32_t kPositionExtraMask = (1u << (LH5PosSymbols - 2)) - 1;
constexpr uint32_t kPositionBaseShift = 18;

// Slots 0 and 1 carry no extra bits (distances 1 and 2); slot j from 2 on
// carries j - 1 above a distance of 2^(j-1) + 1.
constexpr uint32_t PositionEntry(uint32_t slot, uint32_t codeBits) {
    const uint32_t extraBits = slot > 1 ? slot - 1 : 0;
    const uint32_t distance = (slot > 1 ? 1u << extraBits : slot) + 1;
    return (codeBits + extraBits) | ((1u << extraBits) - 1) << kPositionMaskShift | distance << kPositionBaseShift;
}
static_assert(PositionEntry(LH5PosSymbols - 1, LH5MaxCodeLength) >> kPositionBaseShift == 4097);
static_assert((PositionEntry(LH5PosSymbols - 1, LH5MaxCodeLength) & kPositionBitsMask) == 28);

// The position table of the block whose header was read last.
void MakePositionTable(const uint16_t* smallTable, PositionTable& table) {
    for (uint32_t i = 0; i < (1u << SmallTableBits); ++i) {
        const uint16_t entry = smallTable[i];
        const uint32_t slot = entry & kPackedSymbolMask;
        table[i] = slot < LH5PosSymbols ? PositionEntry(slot, entry >> kPackedLengthShift) : 0;
    }
}

struct RunState {
    uint32_t pos;
    int32_t remaining;
    uint32_t blockLeft;
};

// The key over eight stream bytes whose first takes key byte k, for each k:
// what a keyed input's fills XOR their eight bytes with.
using KeyWords = uint64_t[4];

void MakeKeyWords(const uint8_t* keyBytes, KeyWords& words) {
    for (uint32_t k = 0; k < 4; ++k) {
        words[k] = 0;
        for (uint32_t i = 0; i < 8; ++i) words[k] |= uint64_t{keyBytes[(k + i) & 3]} << (56 - 8 * i);
    }
}

// Decodes symbols while the chunk has eight bytes to load, the block and the
// output have symbols and bytes to come, and the window has room for a
// longest match and a copy's overrun at pos. A keyed input's bytes are
// XORed with the key as they are loaded, the key position moving with the
// bytes taken, as the channel's would one byte at a time.
//
// Each symbol starts with a fill to at least 56 valid bits, and one symbol
// takes at most 41 (a char/length code of up to 16 bits, a position code
// of up to 13 and 12 extra bits), so nothing inside a symbol tests the
// count; every walk sees its whole code, as the 16-bit look-ahead of
// DecodeCharLen does. Nor does it test the window: pos stays at most
// kRunWindowLimit before a symbol, so the symbol's bytes and a copy's
// overrun end inside it. Afterwards the buffer holds at least 16 bits again.
template <bool kKeyed>
void DecodeRun(BitInput& bits, uint8_t* window, const uint16_t* charLenTable, const PositionTable& positions,
               const KeyWords& keyWords, RunState& run) {
    const uint32_t startPos = run.pos;
    uint32_t pos = startPos;
    // The output's end and the window's limit as one bound on pos.
    const uint32_t posStop = std::min(kRunWindowLimit + 1, pos + static_cast<uint32_t>(run.remaining));
    uint32_t blockLeft = run.blockLeft;
    const uint8_t* const inLast = bits.end - kRunInputBytes;
    BitInput b = bits;  // a local copy stays in registers
    uint32_t keyPos = kKeyed ? static_cast<uint32_t>(CodecState.KeyPos) : 0;
    while (b.in <= inLast && pos < posStop && blockLeft > 0) {
        if constexpr (kKeyed) {
            keyPos = (keyPos + FillFromChunk(b, keyWords[keyPos])) & 3;
        } else {
            FillFromChunk(b);
        }
        --blockLeft;
        const uint16_t entry = charLenTable[b.buf >> (64 - CharLenTableBits)];
        uint32_t c = entry & kPackedSymbolMask;
        // An entry that leads into the tree has no length: nothing dropped.
        Drop(b, entry >> kPackedLengthShift);
        if (c <= 255) {
            window[pos++] = static_cast<uint8_t>(c);
            continue;
        }
        if (c >= LH5CharLenSymbols) [[unlikely]] {
            c = WalkTree(Peek16(b), static_cast<uint16_t>(c), LH5CharLenSymbols, 1u << (15 - CharLenTableBits));
            Drop(b, CharLenLengths[c]);
            if (c <= 255) {
                window[pos++] = static_cast<uint8_t>(c);
                continue;
            }
        }
        const uint32_t length = c - (256u - LH5MinMatch);
        uint32_t position = positions[b.buf >> (64 - SmallTableBits)];
        if (position == 0) [[unlikely]] {
            const uint16_t node = SmallTable[b.buf >> (64 - SmallTableBits)] & kPackedSymbolMask;
            const uint16_t slot = WalkTree(Peek16(b), node, LH5PosSymbols, 1u << (15 - SmallTableBits));
            position = PositionEntry(slot, SmallLengths[slot]);
        }
        const uint32_t used = position & kPositionBitsMask;
        // used may be 0 (a single-slot tree of slot 0 or 1): two shifts.
        const uint32_t extraMask = (position >> kPositionMaskShift) & kPositionExtraMask;
        const auto extra = static_cast<uint32_t>((b.buf >> (63 - used)) >> 1) & extraMask;
        Drop(b, used);
        const uint32_t distance = (position >> kPositionBaseShift) + extra;
        CopyMatchInRun(window, pos, distance, length);
        pos += length;
    }
    bits = b;
    if constexpr (kKeyed) CodecState.KeyPos = static_cast<int16_t>(keyPos);
    run = {pos, run.remaining - static_cast<int32_t>(pos - startPos), blockLeft};
    Ensure(bits, 16);
}
#endif

}  // namespace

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
            std::fill(table + code, table + next, static_cast<uint16_t>(ch | (len << kPackedLengthShift)));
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

}  // namespace instcompress::lh5

namespace instcompress {

// The symbol loop checks nothing that cannot fail, for these reasons.
//
// On entry: ProcessData has started the channel, so its output buffer is
// empty and the input chunk is used up with InputEnded clear; the buffer is
// one window long and serves as the window, window[pos] being its byte pos.
//
// Input: between reads the bit input holds at least 16 valid bits, so a
// table lookup and any tree walk see the whole code without a refill; only
// the drops refill, and Ensure tops up to the bits each needs. One symbol
// takes at most 41 bits: a char/length code of up to 16, a position code
// of up to 13 (a complete code over 14 slots is no deeper) and 12 extra
// bits. Fills read the chunk up to its end only; past the end of the input
// the channel pads with zero bytes up to kEndPaddingBytes and then raises,
// so a short stream cannot loop for ever or make output from nothing.
//
// Tables: MakeDecodeTable accepts only complete codes of at most 16 bits
// and the single-symbol form only a symbol of the alphabet, so every entry
// that 12 (or 8) look-ahead bits can index holds a symbol with its length
// or a node, and every walk reaches a symbol within the 16 bits.
//
// Window: pos stays within 0..8192. A literal at 8192 first sends the full
// window out and starts again at 0; a match that would pass the end is
// copied byte by byte with the same wrap, any other in place. The source is
// masked into the window, so no distance needs a test: one further back than
// the bytes produced so far reads the initial spaces. The channel keeps the
// buffer's bytes when it writes them, so they stay as history.
//
// Count: the remaining size is tested between symbols only, so a match is
// always copied whole; a damaged stream can give up to 255 bytes more.
//
// Runs: where the chunk holds eight bytes more and pos leaves room for a
// longest match and a copy's overrun, DecodeRun takes over until one of
// these ends, the block or the output ends; it says why it needs fewer
// tests. The general path takes every other symbol.
void LH5Expand(int32_t destSize) {
    using namespace lh5;
    static_assert(kChannelBufferSize == LH5WindowSize);
    if (destSize == 0) return;
    rtl::OnScopeExit freeStorage(LH5FreeStorage);
    LH5AllocStorage(false);
    BitInput bits = StartBitInput();
    Ensure(bits, 16);  // the look-ahead every read relies on
    uint8_t* const window = CodecState.OutBuffer;
    const uint16_t* const charLenTable = CharLenTable;
    const uint16_t* const smallTable = SmallTable;
    std::memset(window, ' ', LH5WindowSize);
    uint32_t pos = 0;
    // Counted down so that a last match past a size near 2^31 cannot overflow.
    int32_t remaining = destSize;
    uint32_t blockLeft = 0;
#ifndef ZR_LH5_COMPACT
    const bool keyed = CodecState.KeyInput;
    KeyWords keyWords{};
    if (keyed) MakeKeyWords(CodecState.KeyBytes, keyWords);
    PositionTable positions;
#endif
    while (remaining > 0) {
        if (blockLeft == 0) {
            // A damaged header raises with every byte before it output.
            CodecOutputTo(window + pos);
            blockLeft = ReadBlockHeader(bits);
#ifndef ZR_LH5_COMPACT
            MakePositionTable(smallTable, positions);
#endif
        }
#ifndef ZR_LH5_COMPACT
        if (bits.end - bits.in >= kRunInputBytes && pos <= kRunWindowLimit) {
            RunState run{pos, remaining, blockLeft};
            if (keyed)
                DecodeRun<true>(bits, window, charLenTable, positions, keyWords, run);
            else
                DecodeRun<false>(bits, window, charLenTable, positions, keyWords, run);
            pos = run.pos;
            remaining = run.remaining;
            blockLeft = run.blockLeft;
            continue;
        }
#endif
        --blockLeft;
        const uint16_t c = DecodeCharLen(bits, charLenTable);
        // A full window goes out with the first byte after it, once that
        // byte's symbol is decoded (a match's copy wraps on its own), as the
        // channel writes a full buffer only for the byte after it.
        if (c <= 255) {
            if (pos == LH5WindowSize) pos = WrapWindow(window);
            window[pos++] = static_cast<uint8_t>(c);
            --remaining;
        } else {
            const uint32_t length = c - (256u - LH5MinMatch);
            // A full window (pos 8192) gives the same src as pos 0.
            const uint32_t src = (pos - DecodePosition(bits, smallTable) - 1) & kWindowMask;
            remaining -= static_cast<int32_t>(length);
            if (pos + length <= LH5WindowSize) {
                CopyMatch(window, src, pos, length);
                pos += length;
            } else {
                pos = CopyWrappingMatch(window, src, pos, length);
            }
        }
    }
    CodecOutputTo(window + pos);
    HandBackReadAhead(bits);
}

}  // namespace instcompress

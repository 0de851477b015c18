// The LZH decoder: bit input, symbols through the adaptive model, positions
// through the fixed prefix code, and the ring that matches copy from.
#include <array>
#include <cstring>

#include "codec_channel.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"
#include "rtl/byte_order.h"
#include "rtl/heap_array.h"

namespace instcompress::lzh {

namespace {

// The format's reader takes one byte whenever 8 bits or fewer are left
// before a read (a read being one code bit, the octet that starts a
// position, or the rest of a position). This one takes bytes ahead from the
// current input chunk, which nothing outside can tell, but asks the channel
// for the next chunk only where that reader would: before a read with 8
// bits or fewer left in all. So refills, progress reports, stop requests and
// padding come at the same reads.
struct BitInput {
    uint64_t buf;        // the next bit is bit 63; bits past count are 0 or those that follow in the chunk
    uint32_t count;      // valid bits in buf
    const uint8_t* in;   // channel.InPtr while the input is held here
    const uint8_t* end;  // the chunk's end; in itself once the input has ended
    bool keyed;
    TCodecState& channel;
};

// Takes over the input from the channel, with count bits (at most 16) left
// from earlier reads at the top of held.
BitInput StartBitInput(TCodecState& s, uint16_t held, uint8_t count) {
    return {static_cast<uint64_t>(held) << 48, count, s.InPtr, s.InputEnded ? s.InPtr : s.InEnd, s.KeyInput, s};
}

// Gives the channel back the bytes taken ahead beyond the 8 to 15 bits the
// format's reader holds, and keeps those bits for the next decoder call.
// Such bytes all come from the current chunk: a byte from the channel (a new
// chunk's first, or padding) is taken only with 8 bits or fewer left and is
// followed by a read, so it leaves at most 15 bits unless bytes of its chunk
// follow it.
void StopBitInput(BitInput& bits, uint16_t& held, uint8_t& count) {
    TCodecState& s = bits.channel;
    const uint32_t giveBack = bits.count > 15 ? (bits.count - 8) / 8 : 0;
    bits.count -= 8 * giveBack;
    s.InPtr = const_cast<uint8_t*>(bits.in - giveBack);
    // The chunk keeps its bytes unkeyed: the key steps back with them.
    if (bits.keyed) s.KeyPos = static_cast<int16_t>((static_cast<uint32_t>(s.KeyPos) - giveBack) & 3);
    const uint64_t valid = bits.count == 0 ? 0 : ~uint64_t{0} << (64 - bits.count);
    held = static_cast<uint16_t>((bits.buf & valid) >> 48);
    count = static_cast<uint8_t>(bits.count);
}

inline void AddByte(BitInput& bits, uint8_t b) {
    bits.buf |= uint64_t{b} << (56 - bits.count);
    bits.count += 8;
}

// Bytes of the current chunk one at a time, up to 56 valid bits.
[[gnu::noinline]] void FillBytewise(BitInput& bits) {
    while (bits.count <= 48 && bits.in != bits.end) {
        uint8_t b = *bits.in++;
        if (bits.keyed) b = KeyByte(bits.channel, b);
        AddByte(bits, b);
    }
}

// Tops the buffer up from the current chunk only: eight bytes in one load
// where the chunk has them and needs no key.
inline void FillFromChunk(BitInput& bits) {
    if (bits.end - bits.in >= 8 && !bits.keyed) {
        const uint64_t word = rtl::LoadBE64(bits.in);
        const uint32_t bytes = (63 - bits.count) / 8;
        // The bits of the bytes not counted come along; later fills OR the
        // same bits over them.
        bits.buf |= word >> bits.count;
        bits.count += 8 * bytes;
        bits.in += bytes;
        return;
    }
    FillBytewise(bits);
}

// The chunk is used up and at most 8 bits are left: a byte from the channel,
// which refills, or padding past the end of the input. (The launchers take
// every byte from the channel and leave this unused.)
[[gnu::noinline, maybe_unused]] void FetchFromChannel(BitInput& bits) {
    TCodecState& s = bits.channel;
    s.InPtr = const_cast<uint8_t*>(bits.in);
    uint8_t b = CodecGetByte(s);
    if (s.InputEnded) b = CodecPaddingByte(s);
    bits.in = s.InPtr;
    bits.end = s.InputEnded ? s.InPtr : s.InEnd;
    AddByte(bits, b);
}

// The format's rule before every read.
inline void BeforeRead(BitInput& bits) {
    if (bits.count <= 8) [[unlikely]] {
        if constexpr (kFastDecoder) {
            FillFromChunk(bits);
            if (bits.count <= 8) FetchFromChannel(bits);
        } else {
            TCodecState& s = bits.channel;
            uint8_t b = CodecGetByte(s);
            if (s.InputEnded) b = CodecPaddingByte(s);
            AddByte(bits, b);
        }
    }
}

inline unsigned Take(BitInput& bits, uint32_t n) {
    const auto v = static_cast<unsigned>(bits.buf >> (64 - n));
    bits.buf <<= n;
    bits.count -= n;
    return v;
}

inline unsigned ReadBits(BitInput& bits, uint32_t n) {
    BeforeRead(bits);
    return Take(bits, n);
}

// Counts a node of the symbol's path, noting in lowestMove the path index of
// the lowest one this moves; without a branch (a select would compile to one).
inline void CountOnPath(uint16_t* freq, int node, int index, int& lowestMove) {
    lowestMove ^= (lowestMove ^ index) & -static_cast<int>(LZHNodeWillMove(freq, static_cast<unsigned>(node)));
    ++freq[node];
}

// One symbol: walks down from the root, bit 0 taking the even child and 1
// the odd one. Every path ends at a leaf, so any bit sequence decodes.
int DecodeSymbolPlain(Model& model, BitInput& bits) {
    const int16_t* child = model.ModelChild;
    unsigned c = static_cast<uint16_t>(child[kRoot]);
    while (c < kLeafBase) {
        BeforeRead(bits);
        c = static_cast<uint16_t>(child[c + Take(bits, 1)]);
    }
    const int symbol = static_cast<int>(c) - kLeafBase;
    model.Update(symbol);
    return symbol;
}

// The same walk, counting each node on the way for the update and noting
// the lowest one this moves; the table of the tree's top takes the first
// bits at once where no read among them can need the channel.
//
// On entry the table is current. With kTopBits + 8 valid bits or more, none
// of the table's reads meets the format's refill rule: the last of at most
// kTopBits one-bit reads starts with 9 bits or more. The walk below the
// table reads bit by bit under that rule, and path holds any depth: a path
// visits each of the 313 internal nodes at most once. (Unused in the
// launchers.)
[[maybe_unused]] int DecodeSymbolFast(Model& model, BitInput& bits) {
    const int16_t* child = model.ModelChild;
    uint16_t* freq = model.ModelFreq;
    int16_t path[kMaxDepth];
    int depth = 0;
    int lowestMove = -1;
    unsigned c = static_cast<uint16_t>(child[kRoot]);
    if (bits.count < kTopBits + 8) FillFromChunk(bits);
    if (bits.count >= kTopBits + 8) {
        const LZHTopEntry& entry = model.top.LZHTopTable[bits.buf >> (64 - kTopBits)];
        depth = entry.depth;
        Take(bits, static_cast<uint32_t>(depth));
        std::memcpy(path, entry.path, sizeof entry.path);
        // All kTopBits slots, so that the loop's end is always foreseen: the
        // slots past depth hold the spare node, which never moves.
        freq[kSpareNode] = 0;
        uint32_t moves = 0;
        for (int j = 0; j < kTopBits; ++j) {
            const unsigned node = static_cast<uint16_t>(path[j]);
            moves |= uint32_t{LZHNodeWillMove(freq, node)} << j;
            ++freq[node];
        }
        lowestMove = moves ? 31 - __builtin_clz(moves) : -1;
        c = static_cast<uint16_t>(child[path[depth - 1]]);
    }
    while (c < kLeafBase) {
        BeforeRead(bits);
        const int node = static_cast<int>(c + Take(bits, 1));
        CountOnPath(freq, node, depth, lowestMove);
        path[depth++] = static_cast<int16_t>(node);
        c = static_cast<uint16_t>(child[node]);
    }
    const int symbol = static_cast<int>(c) - kLeafBase;
    if (lowestMove < 0 && freq[kRoot] != kFreqLimit)
        ++freq[kRoot];  // nothing moves: the counts of the walk stand
    else
        model.UpdateAlong(symbol, path, depth, lowestMove);
    return symbol;
}

int DecodePosition(BitInput& bits) {
    const unsigned octet = ReadBits(bits, 8);
    const unsigned u = LZHPosDecode[octet];
    const uint32_t len = LZHPosDecodeLen[octet];
    // The octet's bits after the code are the first of the six low bits.
    const unsigned low = ((octet << (len - 2)) | ReadBits(bits, len - 2)) & 63;
    return static_cast<int>(u * 64 + low);
}

inline void EmitByte(TCodecState& s, uint8_t* ring, uint8_t b, int& r) {
    CodecPutByte(s, b);
    ring[r] = b;
    r = (r + 1) & kRingMask;
}

// Copies length (3 to 60) bytes between places that do not overlap, in a
// few moves of fixed width that may cover some bytes twice: no call, and
// fewer branches than a general copy takes.
inline void CopyDisjoint(uint8_t* to, const uint8_t* from, int length) {
    const auto move = [to, from](int at, auto width) { std::memcpy(to + at, from + at, sizeof width); };
    using Wide = std::array<uint8_t, 16>;
    if (length >= 16) {
        for (int at = 0; at < length - 16; at += 16) move(at, Wide{});
        move(length - 16, Wide{});
    } else if (length >= 8) {
        move(0, uint64_t{});
        move(length - 8, uint64_t{});
    } else if (length >= 4) {
        move(0, uint32_t{});
        move(length - 4, uint32_t{});
    } else {
        for (int at = 0; at < length; ++at) to[at] = from[at];
    }
}

// Copies a match inside the ring and outputs it; returns the next write
// position. Byte by byte a match may read bytes it has just written, so the
// bulk copy is taken only when the source neither wraps nor overlaps the
// destination ahead of it (a source past the destination copies forward
// like the byte loop does).
inline int CopyMatch(TCodecState& s, uint8_t* ring, int start, int r, int length) {
    if (r + length <= kRingSize) {
        uint8_t* const dest = ring + r;
        const bool inside = start + length <= kRingSize;
        if (kFastDecoder && inside && (start >= r + length || start + length <= r)) {
            CopyDisjoint(dest, ring + start, length);
            if (s.OutEnd - s.OutPtr >= length) {
                // Room for all of it: as many CodecPutByte calls would do.
                CopyDisjoint(s.OutPtr, dest, length);
                s.OutPtr += length;
                return (r + length) & kRingMask;
            }
        } else if (inside && (start >= r || start + length <= r)) {
            std::memmove(dest, ring + start, static_cast<size_t>(length));
        } else {
            for (int k = 0; k < length; ++k) dest[k] = ring[(start + k) & kRingMask];
        }
        CodecPutBytes(s, dest, static_cast<size_t>(length));
        return (r + length) & kRingMask;
    }
    for (int k = 0; k < length; ++k) EmitByte(s, ring, ring[(start + k) & kRingMask], r);
    return r;
}

}  // namespace

// Each read takes over the input from the channel and hands it back with
// the bits it leaves.
template <typename Read>
auto BitReader::WithBitInput(Read read) {
    BitInput bits = StartBitInput(channel_, LZHInBits, LZHInBitCount);
    const auto v = read(bits);
    StopBitInput(bits, LZHInBits, LZHInBitCount);
    return v;
}

unsigned BitReader::ReadBit() {
    return WithBitInput([](BitInput& bits) { return lzh::ReadBits(bits, 1); });
}

unsigned BitReader::ReadOctet() {
    return WithBitInput([](BitInput& bits) { return lzh::ReadBits(bits, 8); });
}

unsigned BitReader::ReadBits(int n) {
    return WithBitInput([n](BitInput& bits) { return lzh::ReadBits(bits, static_cast<uint32_t>(n)); });
}

int BitReader::DecodeSymbol(Model& model) {
    return WithBitInput([&model](BitInput& bits) {
        if constexpr (kFastDecoder) {
            if (model.top.Allocated()) {
                if (model.top.LZHTopStale) model.top.Build();
                return DecodeSymbolFast(model, bits);
            }
        }
        return DecodeSymbolPlain(model, bits);
    });
}

int BitReader::DecodePosition() { return WithBitInput(lzh::DecodePosition); }

}  // namespace instcompress::lzh

namespace instcompress {

// The symbol loop checks nothing that cannot fail, for these reasons. The
// walk ends at a leaf for any bits, so a symbol is a literal 0 to 255 or a
// length 3 to 60, and a position is 0 to 4095 (six bits of code, six plain).
// r and every ring index are masked to 0..4095; a match copied in place
// stays below 4096, as CopyMatch tests first. Past the end of the input the
// bit input takes zero bytes up to the channel's bound and then raises, so a
// short or damaged stream cannot loop for ever, and each pass of the loop
// writes at least one byte, so it ends after destSize passes at most.
void LZHExpand(int32_t destSize) {
    using namespace lzh;
    if (destSize <= 0) return;
    Model model;
    uint8_t* ring = nullptr;
    rtl::OnScopeExit freeStorage([&model, &ring] {
        model.Free();
        rtl::FreeArray(ring);
    });
    model.Allocate();
    if constexpr (kFastDecoder) model.AllocateTopTable();
    AllocateRing(ring);
    model.Init();
    TCodecState& s = CodecState;
    BitInput bits = StartBitInput(s, 0, 0);
    int r = kFirstWritePos;
    // 64 bits: the last match may run up to 59 bytes past destSize.
    int64_t count = 0;
    while (count < destSize) {
        int symbol;
        if constexpr (kFastDecoder) {
            if (model.top.LZHTopStale) model.top.Build();
            symbol = DecodeSymbolFast(model, bits);
        } else {
            symbol = DecodeSymbolPlain(model, bits);
        }
        if (symbol < 256) {
            EmitByte(s, ring, static_cast<uint8_t>(symbol), r);
            ++count;
            continue;
        }
        const int start = (r - DecodePosition(bits) - 1) & kRingMask;
        const int length = symbol - kMatchSymbolBias;
        r = CopyMatch(s, ring, start, r, length);
        count += length;
    }
    // The bytes read ahead go back to the channel (the launchers read none
    // ahead); the bits left end with the run.
    if constexpr (kFastDecoder) {
        uint16_t held;
        uint8_t heldCount;
        StopBitInput(bits, held, heldCount);
    }
}

}  // namespace instcompress

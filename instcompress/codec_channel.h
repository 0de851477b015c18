// The byte channel every codec reads and writes through. One state per
// thread (codec_storage.h), so one codec runs at a time on each thread and
// nothing here is re-entrant.
// The common path of both operations is inline and touches only the buffer
// pointers (and the key for a locked entry's input). The rest is done once
// per buffer: the byte sums over each input chunk when the next is read and
// over the output buffer when it is written, the output's key XOR just
// before the buffer is written, and the budget by OutEnd, which stops early
// where the budget ends inside the buffer (OutEnd = OutBuffer + the smaller
// of 8192 and OutputLeft whenever OutPtr = OutBuffer). So while a codec runs,
// InputSum, OutputSum and OutputLeft leave out the bytes still in the
// buffers; SettleChannel brings them up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "events.h"
#include "codec_storage.h"
#include "rtl/stream.h"

namespace instcompress {

constexpr int32_t kChannelBufferSize = 8192;
// The output budget of an expansion, and of an encoder that may not stop.
constexpr int32_t kUnlimitedOutput = 0x7FFFFFFF;

// Zero bytes the LZH and LH5 bit readers may take past the end of the input.
// Measured over our encoders' output (every size up to 600 bytes, sizes
// around the ring, window, chunk and block edges, zeros, runs, all byte
// values, text, noise), a stream needs at most 2 there: LZH 1 (its reader
// refills while 8 bits are left), LH5 2 (its 16-bit look-ahead). The bound
// doubles that. Past it, input is missing: a damaged expanded size would
// otherwise make output from nothing, up to 2 GiB.
constexpr int32_t kEndPaddingBytes = 4;

struct TCodecState {
    TShowProgressEvent ProgressEvent;
    rtl::TStream* Source;
    rtl::TStream* Dest;
    uint8_t* InBuffer;
    uint8_t* InPtr;
    uint8_t* InEnd;
    uint8_t* OutBuffer;
    uint8_t* OutPtr;
    uint8_t* OutEnd;     // OutBuffer + 8192, or sooner where the output budget ends
    bool InputEnded;
    int32_t InputLeft;   // input budget still to read from Source
    int32_t InputDone;   // bytes read so far, counted only for progress
    uint32_t InputSum;   // wraps; before the key XOR
    uint32_t OutputSum;  // wraps; after the key XOR
    int32_t OutputLeft;  // output budget, not counting the bytes in OutBuffer
    bool KeyInput;
    bool KeyOutput;
    uint8_t KeyBytes[4];  // least significant first
    int16_t KeyPos;
    bool LockedEntry;     // the entry has a lock flag: a damaged stream means a wrong key
    // An entry's expansion: OutputLeft is its expanded size, and output past
    // it is damage, not a full budget; OutputCrc follows OutputSum.
    bool EntryOutput;
    uint32_t OutputCrc;
    int32_t PaddingLeft;  // zero bytes a bit reader may still take past the end of the input
    uint8_t LastByte;  // RLE expander state
    int32_t RunCount;  // RLE expander state
};

extern ZR_CODEC_STORAGE TCodecState CodecState;

// What a run of the channel is given besides its streams.
struct TChannelSettings {
    TShowProgressEvent Progress;
    int32_t InputBudget = 0;
    int32_t OutputBudget = 0;
    // An entry's expansion: OutputBudget is its expanded size; see EntryOutput.
    bool EntryOutput = false;
    int32_t Key = 0;
    bool KeyInput = false;
    bool KeyOutput = false;
    bool LockedEntry = false;
};

// Sets every field for a run and allocates the buffers, which
// FreeChannelBuffers releases on every way out of the run.
void OpenChannel(rtl::TStream& dest, rtl::TStream& source, const TChannelSettings& settings);
void FreeChannelBuffers();
// After SettleChannel: writes the output still in the buffer to Dest.
void FlushChannelOutput();

// Sets the buffer pointers for a run, after the budgets are set.
void StartChannel();
// Out of line: the rare paths of the channel.
uint8_t CodecRefill();
// At OutEnd: raises when the budget is used up (an entry's expansion: as
// damage), else writes the full buffer.
// An expansion's output is never keyed, so the buffer keeps its bytes across
// the write until the codec overwrites them: the LH5 decoder's window is
// this buffer and relies on it.
void CodecMakeRoom();
// Counts the bytes still in the buffers into the sums and the budget and
// keys the buffered output; once, after the codec has returned.
void SettleChannel();

// The operations below that take the state s are for a codec that holds
// the thread's state itself: each reach for a thread-local variable costs a
// call where the compiler emulates them (mingw-w64). The others reach it
// for every call.

inline uint8_t KeyByte(TCodecState& s, uint8_t b) {
    b ^= s.KeyBytes[s.KeyPos];
    s.KeyPos = static_cast<int16_t>((s.KeyPos + 1) & 3);
    return b;
}
inline uint8_t KeyByte(uint8_t b) { return KeyByte(CodecState, b); }

// The next input byte, or 0 with InputEnded set when there is none.
inline uint8_t CodecGetByte(TCodecState& s) {
    if (s.InPtr == s.InEnd) [[unlikely]]
        return CodecRefill();
    uint8_t b = *s.InPtr++;
    return s.KeyInput ? KeyByte(s, b) : b;
}
inline uint8_t CodecGetByte() { return CodecGetByte(CodecState); }

// Makes up to n calls of CodecGetByte, storing their bytes at to, and stops
// after a call that leaves InputEnded set (its 0 is stored too). Returns the
// number of calls. Whole chunks are copied at once.
inline size_t CodecGetBytes(uint8_t* to, size_t n) {
    TCodecState& s = CodecState;
    size_t done = 0;
    if (s.InputEnded && n > 0) {  // an earlier call found no input
        to[done++] = CodecGetByte(s);
        return done;
    }
    while (done < n) {
        if (s.InPtr == s.InEnd) {
            to[done++] = CodecRefill();
            if (s.InputEnded) break;
            continue;
        }
        const auto ready = static_cast<size_t>(s.InEnd - s.InPtr);
        const size_t part = n - done < ready ? n - done : ready;
        if (s.KeyInput) {
            for (size_t k = 0; k < part; ++k) to[done + k] = KeyByte(s, s.InPtr[k]);
        } else {
            std::memcpy(to + done, s.InPtr, part);
        }
        s.InPtr += part;
        done += part;
    }
    return done;
}

// Appends one output byte; raises EUnableToCompress past the output budget.
inline void CodecPutByte(TCodecState& s, uint8_t b) {
    if (s.OutPtr == s.OutEnd) [[unlikely]]
        CodecMakeRoom();
    *s.OutPtr++ = b;
}
inline void CodecPutByte(uint8_t b) { CodecPutByte(CodecState, b); }

// Appends n output bytes, exactly as n calls of CodecPutByte would: the same
// full buffers written at the same points, the budget raised at the same
// byte (with the bytes before it buffered), the same sums and key.
// fillPart(to, done, part) writes bytes done..done+part-1 at to.
template <typename FillPart>
inline void CodecPutParts(TCodecState& s, size_t n, FillPart fillPart) {
    for (size_t done = 0; done < n;) {
        if (s.OutPtr == s.OutEnd) CodecMakeRoom();
        const size_t room = static_cast<size_t>(s.OutEnd - s.OutPtr);
        const size_t part = n - done < room ? n - done : room;
        fillPart(s.OutPtr, done, part);
        s.OutPtr += part;
        done += part;
    }
}

// Appends bytes[0..n-1].
inline void CodecPutBytes(TCodecState& s, const uint8_t* bytes, size_t n) {
    CodecPutParts(s, n, [bytes](uint8_t* to, size_t done, size_t part) { std::memcpy(to, bytes + done, part); });
}
inline void CodecPutBytes(const uint8_t* bytes, size_t n) { CodecPutBytes(CodecState, bytes, n); }

// Appends n copies of b.
inline void CodecPutRepeated(uint8_t b, size_t n) {
    CodecPutParts(CodecState, n, [b](uint8_t* to, size_t, size_t part) { std::memset(to, b, part); });
}

// For a codec that builds its output in OutBuffer itself: the bytes from
// OutPtr up to end are output. Past the budget it raises as putting them
// one by one would.
inline void CodecOutputTo(uint8_t* end) {
    TCodecState& s = CodecState;
    if (end > s.OutEnd) [[unlikely]] {
        s.OutPtr = s.OutEnd;
        CodecMakeRoom();  // the budget ends here: raises
    }
    s.OutPtr = end;
}

// A code table that cannot be: for a locked entry that is what a wrong key
// does, and it is reported so.
[[noreturn]] void RaiseBadDecodeTable();
// Input missing at the end, or an entry's output past its expanded size:
// reported as the checksum test would report it.
[[noreturn]] void RaiseMissingInput();

// What the LZH and LH5 bit readers take in place of a byte past the end of
// the input: 0, up to kEndPaddingBytes times; after that the expansion ends
// before any more output.
inline uint8_t CodecPaddingByte(TCodecState& s) {
    if (s.PaddingLeft == 0) [[unlikely]]
        RaiseMissingInput();
    --s.PaddingLeft;
    return 0;
}
inline uint8_t CodecPaddingByte() { return CodecPaddingByte(CodecState); }

// Sum of the bytes from `from` up to `to`, modulo 2^32.
uint32_t ByteSum(const uint8_t* from, const uint8_t* to);

// Percentage of done in total, as handed to the progress event.
int32_t ProgressPercent(int32_t done, int32_t total);

}  // namespace instcompress

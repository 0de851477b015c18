// The byte channel every codec reads and writes through. One process-wide
// state, so exactly one codec runs at a time and nothing here is re-entrant.
// The common path of both operations is inline: a pointer compare, a load or
// store, a sum and an optional XOR; refills and flushes go out of line.
#pragma once

#include <cstdint>

#include "events.h"
#include "rtl/stream.h"

namespace instcompress {

constexpr int32_t kChannelBufferSize = 8192;

struct TCodecState {
    TShowProgressEvent ProgressEvent;
    rtl::TStream* Source;
    rtl::TStream* Dest;
    uint8_t* InBuffer;
    uint8_t* InPtr;
    uint8_t* InEnd;
    uint8_t* OutBuffer;
    uint8_t* OutPtr;
    uint8_t* OutEnd;
    bool InputEnded;
    int32_t InputLeft;   // input budget still to read from Source
    int32_t InputDone;   // bytes read so far, counted only for progress
    uint32_t InputSum;   // wraps; before the key XOR
    uint32_t OutputSum;  // wraps; after the key XOR
    int32_t OutputLeft;  // output budget
    bool KeyInput;
    bool KeyOutput;
    uint8_t KeyBytes[4];  // least significant first
    int16_t KeyPos;
    uint8_t LastByte;  // RLE expander state
    int32_t RunCount;  // RLE expander state
};

extern TCodecState CodecState;

// Out of line: the rare paths of the channel.
uint8_t CodecRefill();
void CodecFlushFull();
[[noreturn]] void RaiseUnableToCompress();

inline uint8_t KeyByte(uint8_t b) {
    TCodecState& s = CodecState;
    b ^= s.KeyBytes[s.KeyPos];
    s.KeyPos = static_cast<int16_t>((s.KeyPos + 1) & 3);
    return b;
}

// The next input byte, or 0 with InputEnded set when there is none.
inline uint8_t CodecGetByte() {
    TCodecState& s = CodecState;
    if (s.InPtr == s.InEnd) [[unlikely]]
        return CodecRefill();
    uint8_t b = *s.InPtr++;
    s.InputSum += b;
    return s.KeyInput ? KeyByte(b) : b;
}

// Appends one output byte; raises EUnableToCompress past the output budget.
inline void CodecPutByte(uint8_t b) {
    TCodecState& s = CodecState;
    if (s.OutputLeft <= 0) [[unlikely]]
        RaiseUnableToCompress();
    --s.OutputLeft;
    if (s.OutPtr == s.OutEnd) [[unlikely]]
        CodecFlushFull();
    if (s.KeyOutput) b = KeyByte(b);
    *s.OutPtr++ = b;
    s.OutputSum += b;
}

// Percentage of done in total, as handed to the progress event.
int32_t ProgressPercent(int32_t done, int32_t total);

}  // namespace instcompress

#include "rle.h"

#include <cstring>

#include "codec_channel.h"

namespace instcompress {

namespace {

// The literals of the current chunk up to its next escape go out in one copy,
// leaving the state as expanding them one by one would. A keyed input is
// left to the byte path: its escapes show only after the XOR. So is a chunk
// that came with a stop request: its bytes are past the end of the input.
void CopyLiteralStretch() {
    TCodecState& s = CodecState;
    const uint8_t* from = s.InPtr;
    const size_t avail = static_cast<size_t>(s.InEnd - from);
    if (avail == 0 || s.KeyInput || s.InputEnded) return;
    const void* escape = std::memchr(from, RLEEscape, avail);
    const size_t n = escape ? static_cast<size_t>(static_cast<const uint8_t*>(escape) - from) : avail;
    if (n == 0) return;
    CodecPutBytes(from, n);
    s.InPtr += n;
    s.LastByte = from[n - 1];
}

}  // namespace

// Units: a literal byte; escape, 0 for the escape byte itself; escape, n for
// n - 1 more copies of the byte before the unit. Every byte sequence expands.
void RLEExpand() {
    TCodecState& s = CodecState;
    for (;;) {
        CopyLiteralStretch();
        uint8_t b = CodecGetByte();
        if (s.InputEnded) return;
        if (b != RLEEscape) {
            CodecPutByte(b);
        } else {
            // A count missing at the end reads as 0: one escape byte.
            s.RunCount = CodecGetByte();
            if (s.RunCount == 0) {
                CodecPutByte(RLEEscape);
            } else {
                CodecPutRepeated(s.LastByte, static_cast<size_t>(s.RunCount - 1));
            }
        }
        s.LastByte = b;
    }
}

}  // namespace instcompress

#include "rle.h"

#include "codec_channel.h"

namespace instcompress {

// Units: a literal byte; escape, 0 for the escape byte itself; escape, n for
// n - 1 more copies of the byte before the unit. Every byte sequence expands.
void RLEExpand() {
    TCodecState& s = CodecState;
    for (;;) {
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
                for (int32_t i = 1; i < s.RunCount; ++i) CodecPutByte(s.LastByte);
            }
        }
        s.LastByte = b;
    }
}

}  // namespace instcompress

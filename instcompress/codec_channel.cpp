#include "codec_channel.h"

#include "errors.h"
#include "rtl/system.h"

namespace instcompress {

TCodecState CodecState;

int32_t ProgressPercent(int32_t done, int32_t total) {
    // 64-bit products cannot overflow; only a damaged budget gives total <= 0.
    if (total <= 0) return 0;
    if (total > 100000) return static_cast<int32_t>(done / (total / 100));
    return static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
}

uint8_t CodecRefill() {
    TCodecState& s = CodecState;
    s.InputEnded = true;
    // A negative budget only comes from a damaged header: it ends the input.
    if (s.InputLeft <= 0) return 0;
    int32_t want = s.InputLeft < kChannelBufferSize ? s.InputLeft : kChannelBufferSize;
    int32_t got = s.Source->Read(s.InBuffer, want);
    if (got <= 0) return 0;
    s.InputLeft -= got;
    s.InEnd = s.InBuffer + got;
    s.InPtr = s.InBuffer;
    if (s.ProgressEvent) {
        s.InputDone += got;
        int32_t percentageDone = ProgressPercent(s.InputDone, s.InputDone + s.InputLeft);
        s.ProgressEvent(percentageDone);
        if (percentageDone == -1) return 0;  // stop request: the chunk stays buffered
    }
    rtl::GiveUpTimeSlice();
    s.InputEnded = false;
    uint8_t b = *s.InPtr++;
    s.InputSum += b;
    return s.KeyInput ? KeyByte(b) : b;
}

void CodecFlushFull() {
    TCodecState& s = CodecState;
    rtl::GiveUpTimeSlice();
    s.Dest->WriteBuffer(s.OutBuffer, kChannelBufferSize);
    s.OutPtr = s.OutBuffer;
}

void RaiseUnableToCompress() { throw EUnableToCompress(kMsgUnableToCompress); }

}  // namespace instcompress

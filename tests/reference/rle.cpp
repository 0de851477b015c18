// Units: a literal byte; escape, 0 for the escape byte; escape, n for n - 1
// more copies of the byte before the unit.
#include "channel.h"

namespace zrref {

namespace {
constexpr uint8_t kEscape = 148;
}

void RLEExpand(Channel& channel) {
    uint8_t last = 0;
    for (;;) {
        const uint8_t b = channel.GetByte();
        if (channel.InputEnded()) return;
        if (b != kEscape) {
            channel.PutByte(b);
        } else {
            const uint8_t count = channel.GetByte();  // a missing count reads as 0
            if (count == 0) channel.PutByte(kEscape);
            for (int n = 1; n < count; ++n) channel.PutByte(last);
        }
        last = b;
    }
}

}  // namespace zrref

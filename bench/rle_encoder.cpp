#include "rle_encoder.h"

#include "rle.h"

namespace zrbench {

namespace {

constexpr size_t kLongestRun = 255;

// One stretch of `length` (1 to 255) equal bytes.
void EncodeStretch(uint8_t value, size_t length, Bytes& out) {
    const uint8_t escape = instcompress::RLEEscape;
    if (value == escape) {
        // escape, 0 writes one escape byte and leaves it as the byte to repeat.
        out.push_back(escape);
        out.push_back(0);
        if (length >= 2) {
            out.push_back(escape);
            out.push_back(static_cast<uint8_t>(length));
        }
        return;
    }
    if (length < 3) {
        out.insert(out.end(), length, value);
        return;
    }
    // The literal is the first copy; the run unit adds length - 1 more.
    out.push_back(value);
    out.push_back(escape);
    out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

Bytes RLEEncode(const Bytes& plain) {
    Bytes out;
    out.reserve(plain.size() + plain.size() / 8);
    size_t i = 0;
    while (i < plain.size()) {
        size_t run = 1;
        while (i + run < plain.size() && run < kLongestRun && plain[i + run] == plain[i]) ++run;
        EncodeStretch(plain[i], run, out);
        i += run;
    }
    return out;
}

}  // namespace zrbench

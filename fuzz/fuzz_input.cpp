/*
 * Splits each fuzz input into a short parameter prefix and the payload behind it, and writes the
 * same layouts for the seed generator, with one Parse and one Make function per kind of target.
 * Parsing fails only on an input too short for its prefix. Decoder and archive payloads stay
 * pointers into the caller's buffer, while round-trip plain bytes are copied.
 */
#include "fuzz_input.h"

namespace zrfuzz {

// The four scale bits give 16 values: 13 and 14 read the field as it is, 15 multiplies it by four,
// and the other thirteen shift it down by four.
enum SizeScale : uint8_t { kSmall = 0, kMedium = 13, kLarge = 15 };
constexpr int kScaleShift = 2;
constexpr int kSmallSizeShift = 4;  // 16-bit field / 16: up to 4095
constexpr int kLargeSizeFactor = 4;  // 16-bit field * 4: up to 256 KiB
constexpr int kMaxRepeats = 8;
constexpr size_t kMaxPlainSize = 32 * 1024;

bool ParseDecoderInput(const uint8_t* data, size_t size, DecoderInput& in) {
    if (size < kDecoderPrefix) return false;
    uint8_t flags = data[2];
    int32_t field = data[0] | (data[1] << 8);
    int scale = (flags >> kScaleShift) & 15;
    in.destSize = scale == kLarge    ? field * kLargeSizeFactor
                  : scale >= kMedium ? field
                                     : field >> kSmallSizeShift;
    in.locked = (flags & DecoderInput::kLocked) != 0;
    in.stopAtFirstChunk = (flags & DecoderInput::kStopAtFirstChunk) != 0;
    in.stream = data + kDecoderPrefix;
    in.streamSize = size - kDecoderPrefix;
    return true;
}

Bytes MakeDecoderInput(int32_t size, uint8_t flags, const Bytes& stream) {
    // Example: size 100 is written as field 1600 at the small scale, which parses back to 100;
    // sizes above 4095 switch to the medium or large scale.
    int32_t field = size << kSmallSizeShift;
    uint8_t scale = kSmall;
    if (size > 0xFFFF >> kSmallSizeShift) {
        scale = size <= 0xFFFF ? kMedium : kLarge;
        field = size <= 0xFFFF ? size : (size + kLargeSizeFactor - 1) / kLargeSizeFactor;
    }
    flags = static_cast<uint8_t>(flags | scale << kScaleShift);
    Bytes out{static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8), flags};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

bool ParseRoundTripInput(const uint8_t* data, size_t size, RoundTripInput& in) {
    if (size < 1) return false;
    in.keyed = (data[0] & 1) != 0;
    // Bits 1 to 3 give 1 to 8 copies, and the loop stops before a copy would take the total past
    // 32 KiB. So 5000 plain bytes asking for eight copies end at six (30000 bytes), and the first
    // copy is kept whatever its length.
    int repeats = ((data[0] >> 1) % kMaxRepeats) + 1;
    in.plain.clear();
    in.plain.assign(data + 1, data + size);
    for (int i = 1; i < repeats && in.plain.size() + size - 1 <= kMaxPlainSize; ++i)
        in.plain.insert(in.plain.end(), data + 1, data + size);
    return true;
}

Bytes MakeRoundTripInput(uint8_t flags, const Bytes& plain) {
    Bytes out{flags};
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
}

bool ParseArchiveInput(const uint8_t* data, size_t size, ArchiveInput& in) {
    if (size < 1) return false;
    in.flags = data[0];
    in.archive = data + 1;
    in.archiveSize = size - 1;
    return true;
}

Bytes MakeArchiveInput(uint8_t flags, const Bytes& archive) {
    Bytes out{flags};
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

}  // namespace zrfuzz

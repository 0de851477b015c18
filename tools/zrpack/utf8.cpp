/*
 * DecodeUtf8 reads one UTF-8 sequence from its lead byte. It refuses stray continuation bytes,
 * cut-off sequences, overlong and surrogate forms, and values past U+10FFFF. AppendUtf8 writes a
 * value back in the shortest form, choosing the length by the bits the value needs.
 */
#include "utf8.h"

#include <cstdint>

namespace zrpack {

namespace {

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<Utf8Char> DecodeUtf8(std::string_view text, size_t at) {
    // at must be below text.size(), because text[at] is read without a check.
    auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) return Utf8Char{lead, 1};
    // The lead's high bits give the length; a continuation byte (0x80..0xBF) as lead gives 0 and
    // is refused.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // Leads past 0xF4 could only start values above U+10FFFF, and the size test catches a sequence
    // cut off at the end.
    if (length == 0 || lead > 0xF4 || text.size() - at < length) return std::nullopt;
    // The mask keeps the lead's payload bits. For lead 0xC3, length 2, the mask 0x7F >> 2 is 0x1F
    // and leaves 3; a next byte of 0xA9 gives (3 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        auto b = static_cast<uint8_t>(text[at + i]);
        if (!IsContinuation(b)) return std::nullopt;
        value = (value << 6) | (b & 0x3Fu);
    }
    // The smallest value each length may carry: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (value < kSmallest[length] || surrogate || value > 0x10FFFF) return std::nullopt;
    return Utf8Char{value, length};
}

void AppendUtf8(std::string& text, char32_t value) {
    auto put = [&](char32_t bits) { text += static_cast<char>(static_cast<uint8_t>(bits)); };
    // Encodes whatever value it is given; the branch depends on how many bits the value needs, so
    // U+00E9 takes the two-byte branch and gives C3 A9.
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
}

}  // namespace zrpack

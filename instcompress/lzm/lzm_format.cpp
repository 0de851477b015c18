/*
 * Builds and checks the 6-byte header of LZM stored data. EncodeHeader puts the version byte
 * before the SDK's five property bytes, and DecodeHeader reverses this and rejects settings a
 * reader does not accept. DictionarySize reads the little-endian size from property bytes 1 to 4.
 */
#include "lzm/lzm_format.h"

#include <cstring>

#include "rtl/byte_order.h"

namespace instcompress::lzm {

namespace {

constexpr unsigned kLiteralContextLimit = 9;  // lc is props % 9
constexpr unsigned kPositionLimit = 5;        // lp and pb below 5
// 9 * 5 * 5 - 1 = 224, which is pb 4, lp 4 and lc 8.
constexpr unsigned kLargestPropertiesByte = kLiteralContextLimit * kPositionLimit * kPositionLimit - 1;

}  // namespace

void EncodeHeader(const Header& header, uint8_t bytes[kHeaderSize]) {
    bytes[0] = kFormatVersion;
    std::memcpy(bytes + 1, header.Properties, kPropertiesSize);
}

bool DecodeHeader(const uint8_t bytes[kHeaderSize], Header& header) {
    if (bytes[0] != kFormatVersion) return false;
    std::memcpy(header.Properties, bytes + 1, kPropertiesSize);
    unsigned settings = header.Properties[0];
    if (settings > kLargestPropertiesByte) return false;
    unsigned lc = settings % kLiteralContextLimit;
    unsigned lp = (settings / kLiteralContextLimit) % kPositionLimit;
    // For example, byte 93 gives lc 3 and lp 0 and passes. pb is limited only by the 224 bound.
    return lc + lp <= kLargestLiteralBits && DictionarySize(header) <= kLargestDictionary;
}

uint32_t DictionarySize(const Header& header) { return rtl::LoadLE32(header.Properties + 1); }

}  // namespace instcompress::lzm

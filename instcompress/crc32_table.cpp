#include <array>

#include "crc32.h"

namespace instcompress {

namespace {

// One byte at a time through a 1 KB table built by the compiler: small code
// for the launchers, fast enough for one installer.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32ByTable(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

#ifdef ZR_CRC32_BY_TABLE
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) { return Crc32ByTable(crc, data, size); }
#endif

}  // namespace instcompress

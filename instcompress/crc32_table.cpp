#include <array>

#include "crc32.h"

namespace instcompress {

namespace {

// Half a byte at a time through a 64-byte table built by the compiler: the
// launchers must stay small, and one installer's CRC costs little even so.
constexpr std::array<uint32_t, 16> MakeCrcTable() {
    std::array<uint32_t, 16> table{};
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 4; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 16> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32ByTable(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        crc = kCrcTable[crc & 0xF] ^ (crc >> 4);
        crc = kCrcTable[crc & 0xF] ^ (crc >> 4);
    }
    return ~crc;
}

#ifdef ZR_CRC32_BY_TABLE
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) { return Crc32ByTable(crc, data, size); }
#endif

}  // namespace instcompress

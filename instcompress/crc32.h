// CRC-32 with the common polynomial (reflected 0xEDB88320, as zlib's crc32):
// what an entry's header carries for its expanded data. The library and the
// packer compute it with libdeflate, which uses the processor's carry-less
// multiplication where it has it: zlib's table took a quarter of a fast
// expansion's time. The launchers, which link neither, carry a small table
// of their own (crc32_table.cpp), tested against zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace instcompress {

// The CRC of the bytes before, extended by data[0..size-1]; 0 starts a CRC.
// libdeflate's, or where ZR_CRC32_BY_TABLE is defined, the table's.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);
// The same by the table alone.
uint32_t Crc32ByTable(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace instcompress

// CRC-32 with the common polynomial (reflected 0xEDB88320, as zlib's crc32):
// what an entry's header carries for its expanded data. The library and the
// packer compute it with zlib, on x86-64 by carry-less multiplication where
// the processor has it (crc32_folding.cpp); the launchers, which link no
// zlib, carry a small table of their own (crc32_table.cpp), tested against
// zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace instcompress {

// The CRC of the bytes before, extended by data[0..size-1]; 0 starts a CRC.
// zlib's, or where ZR_CRC32_BY_TABLE is defined, the table's.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);
// The same by the table alone.
uint32_t Crc32ByTable(uint32_t crc, const uint8_t* data, size_t size);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZR_CRC32_FOLDING 1
// Whether this processor has the carry-less multiplication that
// Crc32ByFolding needs.
bool Crc32FoldingAvailable();
// The CRC of the bytes before, extended by `blocks` (at least 4) whole
// 16-byte blocks at data.
uint32_t Crc32ByFolding(uint32_t crc, const uint8_t* data, size_t blocks);
#endif

}  // namespace instcompress

/*
 * Crc32Update for builds that link libdeflate, passing each call straight to libdeflate_crc32.
 */
#include <libdeflate.h>

#include "crc32.h"

namespace instcompress {

// The crc passed in continues a running CRC, and 0 starts a new one.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) { return libdeflate_crc32(crc, data, size); }

}  // namespace instcompress

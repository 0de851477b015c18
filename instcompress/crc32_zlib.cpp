#include <zlib.h>

#include "crc32.h"

namespace instcompress {

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef ZR_CRC32_FOLDING
    // Folding pays from a few blocks on; zlib takes the bytes after the last
    // whole block.
    constexpr size_t kFoldingMinimumBlocks = 4;
    static const bool folding = Crc32FoldingAvailable();
    if (folding && size / 16 >= kFoldingMinimumBlocks) {
        const size_t blocks = size / 16;
        crc = Crc32ByFolding(crc, data, blocks);
        data += 16 * blocks;
        size -= 16 * blocks;
    }
#endif
    // zlib takes at most a uInt at a time.
    constexpr size_t kLargestPart = 1u << 30;
    while (size > 0) {
        const size_t part = size < kLargestPart ? size : kLargestPart;
        crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(part)));
        data += part;
        size -= part;
    }
    return crc;
}

}  // namespace instcompress

// Method "LZH": LZ77 over a 4096-byte ring with an adaptive Huffman code.
#pragma once

#include <cstdint>

namespace instcompress {

// Expands from the codec channel until at least destSize bytes are written.
void LZHExpand(int32_t destSize);
// Compresses the whole channel input.
void LZHCompress();

}  // namespace instcompress

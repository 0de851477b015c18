// Method "LH5": LZ77 over an 8192-byte window with static Huffman codes sent
// per block.
#pragma once

#include <cstdint>

namespace instcompress {

// Expands from the codec channel until at least destSize bytes are written.
void LH5Expand(int32_t destSize);
// Compresses the whole channel input.
void LH5Compress();

}  // namespace instcompress

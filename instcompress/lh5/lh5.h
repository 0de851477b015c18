// Method "LH5": LZ77 over an 8192-byte window with static Huffman codes sent
// per block.
#pragma once

#include <cstdint>

namespace instcompress {

// Expands from the codec channel until at least destSize bytes are written.
void LH5Expand(int32_t destSize);
// Compresses the whole channel input.
void LH5Compress();

namespace lh5 {

// LH5Compress, for a segment of a larger stream as well: the first
// historyBytes (up to 8192) of the input only fill the window, so that
// matches may reach back into them, and are not encoded; without endStream
// the last block's partial byte stays in PartialOutByte instead of being
// filled with zero bits and written.
void EncodeLH5Stream(uint16_t historyBytes, bool endStream);

}  // namespace lh5

}  // namespace instcompress

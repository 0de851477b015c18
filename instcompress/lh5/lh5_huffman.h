// Length-limited canonical Huffman codes for the three trees of an LH5 block.
#pragma once

#include <cstdint>

namespace instcompress::lh5 {

// Builds the code for symbols 0..n-1 (n at most 510) from freq[0..n-1]; the
// node weights go to freq[n..2n-2] and the children to TreeLeft/TreeRight.
// Returns the root node (>= n) with lengths (1..16, 0 for unused symbols)
// and left-aligned codes filled; or, when at most one symbol is used, that
// symbol (0 if none) with every length 0 and codes[result] = 0.
uint16_t BuildHuffmanCode(uint16_t n, uint16_t* freq, uint8_t* lengths, uint16_t* codes);

}  // namespace instcompress::lh5

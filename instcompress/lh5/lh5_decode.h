// The LH5 decoder's table builder; LH5Expand (lh5.h) is the entry.
#pragma once

#include <cstdint>

namespace instcompress::lh5 {

// Lays the canonical code of lengths[0..N-1] into a table of 2^T entries
// and TreeLeft/TreeRight. Raises ELZHBadDecodeTable unless the lengths form
// a complete code of at most 16 bits, so every entry and node is filled.
// An entry of a code of at most T bits also carries its length from bit 10
// up (the symbol is entry & 0x3FF), so decoding needs one load; an entry
// that leads into the tree holds the node with 0 above it.
void MakeDecodeTable(uint16_t N, const uint8_t* lengths, uint16_t T, uint16_t* table);

}  // namespace instcompress::lh5

// Back end of the LH5 encoder: collects literals and matches for one block,
// then writes the block's code tables and symbols through the byte channel.
#pragma once

#include <cstdint>

namespace instcompress::lh5 {

// Empties the block buffer and its symbol counts; once per encoding, after
// the work storage is allocated.
void StartBlockWriter();
// Appends one symbol: a literal byte with distance 0, or a match of length
// L as L + 253 with distance - 1. Writes the buffered block first when a new
// group of eight symbols is due and the buffer has reached its threshold.
void BufferSymbol(uint16_t symbol, uint16_t distance);
// Writes every buffered symbol as one block and clears the counts.
void WriteBlock();
// Writes the low count bits (0..16) of value, most significant first.
void WriteBits(uint8_t count, uint16_t value);

}  // namespace instcompress::lh5

// The LH5 decoder's procedures, over the bit channel and tables of
// lh5_storage.h. LH5Expand (lh5.h) is the entry; the rest are its steps.
#pragma once

#include <cstdint>

namespace instcompress {

// Drops n bits from PeekWord and shifts in as many from the byte channel;
// zero bits once the input has ended, as far as the channel's padding goes.
void SkipBits(uint8_t n);
// The next n bits (0..16) as a number, consumed.
uint16_t ReadBits(uint8_t n);
// Lays the canonical code of lengths[0..N-1] into a table of 2^T entries
// and TreeLeft/TreeRight. Raises ELZHBadDecodeTable unless the lengths form
// a complete code of at most 16 bits, so every entry and node is filled.
// An entry of a code of at most T bits also carries its length from bit 10
// up (the symbol is entry & 0x3FF), so decoding needs one load; an entry
// that leads into the tree holds the node with 0 above it.
void MakeDecodeTable(uint16_t N, const uint8_t* lengths, uint16_t T, uint16_t* table);
// Reads the pre-tree (19, 5, 3) or the position tree (14, 4, -1) into
// SmallLengths and SmallTable; Z is the count of lengths after which the
// 2-bit zero-run field comes, -1 for none.
void ReadSmallLengths(uint16_t N, uint8_t W, int16_t Z);
// Reads the char/length tree through the pre-tree into CharLenLengths and
// CharLenTable.
void ReadCharLenLengths();
// The next char/length symbol 0..509, reading a block header first when the
// block is used up.
uint16_t DecodeCharLen();
// The next position p = distance - 1, 0..8191.
uint16_t DecodePosition();

}  // namespace instcompress

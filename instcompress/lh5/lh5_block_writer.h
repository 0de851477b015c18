// Back end of the LH5 encoder: collects literals and matches for one block,
// then writes the block's code tables and symbols through the byte channel.
#pragma once

#include <cstdint>

namespace instcompress::lh5 {

// The symbols of the block being gathered, for one encoding run. The run
// holds it, so that buffering a symbol (once per literal or match) reaches
// the buffer's state through the object rather than through thread-local
// storage, whose every use costs a call where the compiler emulates it.
class BlockWriter {
public:
    // Empties the block buffer and its symbol counts; once per encoding,
    // after the work storage is allocated.
    void Start();
    // Appends one symbol: a literal byte with distance 0, or a match of
    // length L as L + 253 with distance - 1. Writes the buffered block first
    // when a new group of eight symbols is due and the buffer has reached
    // its threshold.
    void BufferSymbol(uint16_t symbol, uint16_t distance);
    // Writes every buffered symbol as one block and clears the counts.
    void WriteBlock();

private:
    uint8_t* blockBuffer_ = nullptr;  // the work storage's BlockBuffer
    uint16_t* charLenFreq_ = nullptr;
    uint16_t* posFreq_ = nullptr;
    uint16_t fill_ = 0;       // bytes in the buffer
    uint16_t flagMask_ = 0;   // the open group's bit for the next symbol
    uint16_t flagIndex_ = 0;  // where the open group's flag byte is
};

// Writes the low count bits (0..16) of value, most significant first.
void WriteBits(uint8_t count, uint16_t value);

}  // namespace instcompress::lh5

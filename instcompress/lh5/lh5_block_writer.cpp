// LH5 block writer: buffers the encoder's decisions in groups of eight behind
// a flag byte, then writes each block as its three code tables followed by
// the symbol codes. Where the format allows several encodings of a table,
// the one chosen here is fixed, so that the output is the same bit for bit.
#include "lh5/lh5_block_writer.h"

#include <bit>

#include "codec_channel.h"
#include "lh5/lh5_huffman.h"
#include "lh5/lh5_storage.h"

namespace instcompress::lh5 {

namespace {

// A new group is opened below this fill only, leaving room for one more
// flag byte and eight three-byte matches in the 16384-byte buffer.
constexpr uint16_t kSendThreshold = 16384 - 3 * 8;
constexpr uint8_t kFirstFlag = 0x80;

// Gathers codes in a word and hands the full bytes to the channel a few
// codes later, in order; Finish leaves the partial byte in PartialOutByte.
// The channel gets the same bytes in the same order as with one code at a
// time, so it flushes and stops at the same bytes.
class CodeWriter {
public:
    CodeWriter()
        : channel_(CodecState), bits_(PartialOutByte >> PartialOutFreeBits), count_(8u - PartialOutFreeBits) {}
    CodeWriter(const CodeWriter&) = delete;
    CodeWriter& operator=(const CodeWriter&) = delete;

    // The top count bits of code (0..16), whose other bits are zero.
    void Put(uint8_t count, uint16_t code) {
        bits_ = (bits_ << count) | (code >> (16 - count));
        count_ += count;
        if (count_ >= kFlushAt) PutFullBytes();
    }

    void Finish() {
        PutFullBytes();
        PartialOutByte = static_cast<uint8_t>(bits_ << (8 - count_));
        PartialOutFreeBits = static_cast<uint8_t>(8 - count_);
    }

private:
    static constexpr uint32_t kFlushAt = 32;  // leaves room for one more code below 64 bits

    void PutFullBytes() {
        while (count_ >= 8) {
            count_ -= 8;
            CodecPutByte(channel_, static_cast<uint8_t>(bits_ >> count_));
        }
    }

    TCodecState& channel_;
    uint64_t bits_;   // the low count_ bits are waiting; higher ones have gone out
    uint32_t count_;
};

void WriteCode(uint8_t count, uint16_t code) {
    CodeWriter out;
    out.Put(count, code);
    out.Finish();
}

// Number of significant bits of p: slot 0 for p = 0, 13 for 4096..8191.
uint16_t PositionSlot(uint16_t p) { return static_cast<uint16_t>(std::bit_width(p)); }

// Count of lengths to send: the trailing zero lengths are left out.
uint16_t TrimmedCount(const uint8_t* lengths, uint16_t n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Walks the sent char/length lengths as pre-tree symbols, calling
// emit(symbol, extraBitCount, extraBits) for each; both the pre-tree count
// and the writing of the lengths go through here, so they agree.
template <typename Emit>
void ForEachLengthSymbol(Emit emit) {
    uint16_t n = TrimmedCount(CharLenLengths, LH5CharLenSymbols);
    uint16_t i = 0;
    while (i < n) {
        uint8_t k = CharLenLengths[i++];
        if (k > 0) {
            emit(static_cast<uint16_t>(k + kLengthSymbolBias), 0, 0);
            continue;
        }
        uint16_t run = 1;
        while (i < n && CharLenLengths[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (uint16_t m = 0; m < run; ++m) emit(kOneZero, 0, 0);
        } else if (run <= 18) {
            emit(kShortZeroRun, kShortZeroRunBits, static_cast<uint16_t>(run - kShortZeroRunMin));
        } else if (run == 19) {
            // One more than a short run holds: a single zero, then 18.
            emit(kOneZero, 0, 0);
            emit(kShortZeroRun, kShortZeroRunBits, static_cast<uint16_t>(18 - kShortZeroRunMin));
        } else {
            emit(kLongZeroRun, kLongZeroRunBits, static_cast<uint16_t>(run - kLongZeroRunMin));
        }
    }
}

void CountLenCodeFreq() {
    for (uint16_t i = 0; i < LH5LenCodeSymbols; ++i) LenCodeFreq[i] = 0;
    ForEachLengthSymbol([](uint16_t symbol, uint8_t, uint16_t) { ++LenCodeFreq[symbol]; });
}

void WriteCharLenLengths() {
    WriteBits(kCharLenCountWidth, TrimmedCount(CharLenLengths, LH5CharLenSymbols));
    ForEachLengthSymbol([](uint16_t symbol, uint8_t extraCount, uint16_t extra) {
        WriteCode(SmallLengths[symbol], SmallCodes[symbol]);
        WriteBits(extraCount, extra);
    });
}

// Lengths 0..6 in 3 bits; 7 and up as k - 4 one bits and a zero bit.
void WriteSmallLength(uint8_t k) {
    if (k <= 6)
        WriteBits(3, k);
    else
        WriteBits(static_cast<uint8_t>(k - 3), static_cast<uint16_t>((1u << (k - 3)) - 2));
}

void WriteSmallLengths(uint16_t symbols, uint8_t countWidth, int16_t zeroRunAfter) {
    uint16_t n = TrimmedCount(SmallLengths, symbols);
    WriteBits(countWidth, n);
    uint16_t i = 0;
    while (i < n) {
        WriteSmallLength(SmallLengths[i++]);
        if (i == zeroRunAfter) {
            // Zero lengths of symbols 3, 4 and 5 are covered by a 2-bit count.
            while (i < 6 && SmallLengths[i] == 0) ++i;
            WriteBits(kZeroRunFieldWidth, static_cast<uint16_t>(i - zeroRunAfter));
        }
    }
}

// A tree with a single used symbol (or none) is sent as count 0 and the
// symbol; its occurrences then take no bits.
void WriteSingleSymbolTree(uint8_t countWidth, uint16_t symbol) {
    WriteBits(countWidth, 0);
    WriteBits(countWidth, symbol);
}

// The codes of one block's symbols, fetched from the work storage once per
// block rather than once per symbol.
struct SymbolCodes {
    const uint8_t* charLenLengths = CharLenLengths;
    const uint16_t* charLenCodes = CharLenCodes;
    const uint8_t* positionLengths = SmallLengths;
    const uint16_t* positionCodes = SmallCodes;

    void PutCharLen(CodeWriter& out, uint16_t symbol) const { out.Put(charLenLengths[symbol], charLenCodes[symbol]); }

    // The slot's code, then the distance's bits below its top one.
    void PutPosition(CodeWriter& out, uint16_t distance) const {
        uint16_t slot = PositionSlot(distance);
        out.Put(positionLengths[slot], positionCodes[slot]);
        if (slot > 1) out.Put(static_cast<uint8_t>(slot - 1), static_cast<uint16_t>(distance << (17 - slot)));
    }
};

void WriteCharLenTree(uint16_t root) {
    if (root < LH5CharLenSymbols) {
        // No pre-tree is needed: it goes out as an unused single symbol 0.
        WriteSingleSymbolTree(kPreTreeCountWidth, 0);
        WriteSingleSymbolTree(kCharLenCountWidth, root);
        return;
    }
    CountLenCodeFreq();
    uint16_t preRoot = BuildHuffmanCode(LH5LenCodeSymbols, LenCodeFreq, SmallLengths, SmallCodes);
    if (preRoot >= LH5LenCodeSymbols)
        WriteSmallLengths(LH5LenCodeSymbols, kPreTreeCountWidth, kPreTreeZeroRunAfter);
    else
        WriteSingleSymbolTree(kPreTreeCountWidth, preRoot);
    WriteCharLenLengths();
}

void WritePositionTree() {
    uint16_t root = BuildHuffmanCode(LH5PosSymbols, PosFreq, SmallLengths, SmallCodes);
    if (root >= LH5PosSymbols)
        WriteSmallLengths(LH5PosSymbols, kPositionCountWidth, kNoZeroRunField);
    else
        WriteSingleSymbolTree(kPositionCountWidth, root);
}

void WriteBufferedSymbols(const uint8_t* blockBuffer, uint16_t count) {
    CodeWriter out;
    const SymbolCodes codes;
    uint16_t index = 0;
    uint8_t flags = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if ((i & 7) == 0)
            flags = blockBuffer[index++];
        else
            flags = static_cast<uint8_t>(flags << 1);
        if (flags & kFirstFlag) {
            codes.PutCharLen(out, static_cast<uint16_t>(blockBuffer[index] + 256));
            codes.PutPosition(out, static_cast<uint16_t>((blockBuffer[index + 1] << 8) | blockBuffer[index + 2]));
            index = static_cast<uint16_t>(index + 3);
        } else {
            codes.PutCharLen(out, blockBuffer[index++]);
        }
    }
    out.Finish();
}

void ClearSymbolCounts() {
    for (uint16_t i = 0; i < LH5CharLenSymbols; ++i) CharLenFreq[i] = 0;
    for (uint16_t i = 0; i < LH5PosSymbols; ++i) PosFreq[i] = 0;
}

}  // namespace

void WriteBits(uint8_t count, uint16_t value) {
    WriteCode(count, static_cast<uint16_t>(static_cast<uint32_t>(value) << (16 - count)));
}

void BlockWriter::Start() {
    blockBuffer_ = BlockBuffer;
    charLenFreq_ = CharLenFreq;
    posFreq_ = PosFreq;
    ClearSymbolCounts();
    blockBuffer_[0] = 0;
    fill_ = 0;
    flagMask_ = 0;
    flagIndex_ = 0;
}

void BlockWriter::BufferSymbol(uint16_t symbol, uint16_t distance) {
    flagMask_ = static_cast<uint16_t>(flagMask_ >> 1);
    if (flagMask_ == 0) {
        flagMask_ = kFirstFlag;
        if (fill_ >= kSendThreshold) {
            WriteBlock();
            fill_ = 0;
        }
        flagIndex_ = fill_++;
        blockBuffer_[flagIndex_] = 0;
    }
    blockBuffer_[fill_++] = static_cast<uint8_t>(symbol);
    ++charLenFreq_[symbol];
    if (symbol >= 256) {
        blockBuffer_[flagIndex_] = static_cast<uint8_t>(blockBuffer_[flagIndex_] | flagMask_);
        blockBuffer_[fill_++] = static_cast<uint8_t>(distance >> 8);
        blockBuffer_[fill_++] = static_cast<uint8_t>(distance);
        ++posFreq_[PositionSlot(distance)];
    }
}

void BlockWriter::WriteBlock() {
    uint16_t root = BuildHuffmanCode(LH5CharLenSymbols, charLenFreq_, CharLenLengths, CharLenCodes);
    uint16_t size = charLenFreq_[root];
    WriteBits(kBlockSizeWidth, size);
    WriteCharLenTree(root);
    WritePositionTree();
    WriteBufferedSymbols(blockBuffer_, size);
    ClearSymbolCounts();
}

}  // namespace instcompress::lh5

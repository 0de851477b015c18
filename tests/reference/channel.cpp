/*
 * Moves one run's bytes between a source and a destination stream through two buffers of 8192
 * bytes, keeping input and output within their budgets. GetByte refills its buffer through
 * ReadChunk, which also reports progress, and PutByte writes the output buffer out when it is
 * full. Flush must follow the last PutByte. Input and output keying share one key position. The
 * sums are kept over the input bytes as read and the output bytes as written, and the CRC over the
 * output bytes as written.
 */
#include "channel.h"

#include <utility>

#include "errors.h"

namespace zrref {

using namespace instcompress;

uint32_t Crc32(uint32_t crc, uint8_t byte) {
    crc = ~crc ^ byte;
    // Reflected CRC-32, one bit per step. The inversions on entry and exit leave the running value
    // finished after each byte.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return ~crc;
}

int32_t ProgressPercent(int32_t done, int32_t total) {
    // Large totals are divided first so that done * 100 cannot overflow; 50000 of 200000 gives
    // 50000 / 2000 = 25.
    if (total > 100000) return done / (total / 100);
    return done * 100 / total;
}

Channel::Channel(ChannelSetup setup)
    : setup_(std::move(setup)), inputLeft_(setup_.inputBudget), outputLeft_(setup_.outputBudget) {}

uint8_t Channel::Keyed(uint8_t b) {
    const auto key = static_cast<uint32_t>(setup_.key);
    // Takes the key bytes low byte first: key 0x11223344 XORs 0x44, 0x33, 0x22, 0x11, then
    // repeats.
    b = static_cast<uint8_t>(b ^ (key >> (8 * keyPos_)));
    keyPos_ = (keyPos_ + 1) % 4;
    return b;
}

// Reads the next chunk. False when there is none or the progress handler
// asked to stop; a stopped chunk stays in the buffer.
bool Channel::ReadChunk() {
    if (inputLeft_ <= 0) return false;  // a negative budget ends the input too
    const int32_t want = inputLeft_ < kBufferSize ? inputLeft_ : kBufferSize;
    const int32_t got = setup_.source->Read(in_.data(), want);
    if (got <= 0) return false;
    inputLeft_ -= got;
    inPos_ = 0;
    inEnd_ = got;
    if (setup_.onShowProgress) {
        inputDone_ += got;
        int32_t percentageDone = ProgressPercent(inputDone_, inputDone_ + inputLeft_);
        setup_.onShowProgress(percentageDone);
        if (percentageDone == -1) return false;
    }
    return true;
}

uint8_t Channel::GetByte() {
    if (inPos_ == inEnd_) {
        // This is set before the refill so that a failed read leaves it true.
        inputEnded_ = true;
        if (!ReadChunk()) return 0;
        inputEnded_ = false;
    }
    uint8_t b = in_[static_cast<size_t>(inPos_++)];
    // The sum covers the byte as read, before keying.
    inputSum_ += b;
    return setup_.keyInput ? Keyed(b) : b;
}

void Channel::PutByte(uint8_t b) {
    if (outputLeft_ <= 0) {
        if (setup_.entryOutput) RaiseDamaged();
        rtl::Raise<EUnableToCompress>("Could not compress data");
    }
    --outputLeft_;
    if (outFill_ == kBufferSize) {
        setup_.dest->WriteBuffer(out_.data(), kBufferSize);
        outFill_ = 0;
    }
    if (setup_.keyOutput) b = Keyed(b);
    out_[static_cast<size_t>(outFill_++)] = b;
    outputSum_ += b;
    outputCrc_ = Crc32(outputCrc_, b);
}

void Channel::Flush() {
    if (outFill_ != 0) setup_.dest->WriteBuffer(out_.data(), outFill_);
    outFill_ = 0;
}

void Channel::TakeZeroByte() {
    if (++zeroBytesTaken_ > setup_.zeroBytesAfterEnd) RaiseDamaged();
}

void Channel::RaiseDamaged() const {
    if (setup_.lockedEntry) rtl::Raise<EInvalidKey>("File locked -- valid key required");
    rtl::Raise<EBadChecksum>("Bad checksum during expansion -- data may be invalid");
}

void Channel::RaiseBadDecodeTable() const {
    rtl::Raise<ELZHBadDecodeTable>("Bad decode table in archive!");
}

}  // namespace zrref

// The byte channel of one run, one byte at a time: the input and output
// buffers of 8192 bytes, the budgets, the key, the byte sums and the progress
// event with its stop request.
#pragma once

#include <array>
#include <cstdint>

#include "reference.h"

namespace zrref {

constexpr int32_t kBufferSize = 8192;

struct ChannelSetup {
    rtl::TStream* source = nullptr;
    rtl::TStream* dest = nullptr;
    int32_t inputBudget = 0;
    int32_t outputBudget = 0;
    bool keyInput = false;
    bool keyOutput = false;
    int32_t key = 0;
    ProgressHandler onShowProgress;
    // Damaged data of a locked entry is reported as a wrong key.
    bool lockedEntry = false;
    int32_t zeroBytesAfterEnd = 0;
    // An entry's expansion: the output budget is its size, and more output
    // is damage.
    bool entryOutput = false;
};

class Channel {
public:
    explicit Channel(ChannelSetup setup);

    // The next input byte, or 0 with InputEnded() true when there is none.
    uint8_t GetByte();
    bool InputEnded() const { return inputEnded_; }
    void PutByte(uint8_t b);
    // Writes what the output buffer still holds.
    void Flush();

    // A decoder that needs input after the input has ended calls this for
    // each zero byte it uses in its place; past the allowance the data is
    // damaged.
    void TakeZeroByte();
    [[noreturn]] void RaiseDamaged() const;
    [[noreturn]] void RaiseBadDecodeTable() const;

    uint32_t InputSum() const { return inputSum_; }
    uint32_t OutputSum() const { return outputSum_; }
    uint32_t OutputCrc() const { return outputCrc_; }
    int32_t OutputLeft() const { return outputLeft_; }

private:
    uint8_t Keyed(uint8_t b);
    bool ReadChunk();

    ChannelSetup setup_;
    std::array<uint8_t, kBufferSize> in_{};
    int32_t inPos_ = 0;
    int32_t inEnd_ = 0;
    std::array<uint8_t, kBufferSize> out_{};
    int32_t outFill_ = 0;
    bool inputEnded_ = false;
    int32_t inputLeft_;
    int32_t inputDone_ = 0;
    uint32_t inputSum_ = 0;
    uint32_t outputSum_ = 0;
    uint32_t outputCrc_ = 0;
    int32_t outputLeft_;
    int keyPos_ = 0;
    int32_t zeroBytesTaken_ = 0;
};

// Bits into bytes, most significant first; a byte leaves as soon as its
// last bit is set.
class BitWriter {
public:
    explicit BitWriter(Channel& channel) : channel_(channel) {}
    // The low n bits of value.
    void Bits(int n, uint32_t value) {
        for (int i = n - 1; i >= 0; --i) {
            byte_ = static_cast<uint8_t>(byte_ << 1 | ((value >> i) & 1));
            if (++count_ == 8) {
                channel_.PutByte(byte_);
                count_ = 0;
            }
        }
    }
    // Pads the last byte with zero bits.
    void Finish() {
        if (count_ > 0) Bits(8 - count_, 0);
    }

private:
    Channel& channel_;
    uint8_t byte_ = 0;
    int count_ = 0;
};

// Percentage of done in total, as handed to the progress event.
int32_t ProgressPercent(int32_t done, int32_t total);

// The codecs.
void RLEExpand(Channel& channel);
void LZHExpand(Channel& channel, int32_t destSize);
void LZHCompress(Channel& channel);
void LH5Expand(Channel& channel, int32_t destSize);
void LH5Compress(Channel& channel);

}  // namespace zrref

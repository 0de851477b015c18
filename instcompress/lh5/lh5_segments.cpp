// An LH5 segment runs the one-pass encoder through the channel, from memory
// to memory, with its history fed first and its stream left open.
#include "lh5_segments.h"

#include "codec_channel.h"
#include "lh5/lh5.h"
#include "lh5/lh5_storage.h"
#include "rtl/heap_array.h"

namespace instcompress {

namespace {

// A write-only stream that appends every written byte to the caller's vector. Read yields 0 bytes.
class ByteSink : public rtl::TStream {
public:
    explicit ByteSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        const auto* from = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), from, from + count);
        return count;
    }
    // Ignores offset and origin and reports the current length, which is always the end.
    int64_t Seek(int64_t, rtl::SeekOrigin) override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::vector<uint8_t>& bytes_;
};

}  // namespace

// historySize is narrowed to uint16_t for the encoder, so history plus data must fit the channel's
// input budget, and the history must fit 16 bits.
TLH5SegmentBits EncodeLH5Segment(const uint8_t* data, int32_t historySize, int32_t size) {
    TLH5SegmentBits bits;
    rtl::TByteView source(data, static_cast<size_t>(historySize + size));
    ByteSink dest(bits.Bytes);
    TChannelSettings settings;
    settings.InputBudget = historySize + size;
    settings.OutputBudget = kUnlimitedOutput;
    // Frees the channel buffers on return and also when the encoder throws.
    rtl::OnScopeExit freeBuffers(FreeChannelBuffers);
    OpenChannel(dest, source, settings);
    lh5::EncodeLH5Stream(static_cast<uint16_t>(historySize), false);
    SettleChannel();
    // Only whole bytes reach Bytes; the unfinished byte is read from PartialOutByte afterwards.
    // For example, 3 free bits give LastBitCount 5.
    FlushChannelOutput();
    bits.LastByte = lh5::PartialOutByte;
    bits.LastBitCount = static_cast<uint8_t>(8 - lh5::PartialOutFreeBits);
    return bits;
}

void TLH5SegmentJoiner::Append(const TLH5SegmentBits& bits) {
    const uint8_t shift = carryBits_;
    if (shift == 0) {
        if (!bits.Bytes.empty()) put_(bits.Bytes.data(), bits.Bytes.size());
    } else {
        shifted_.resize(bits.Bytes.size());
        for (size_t i = 0; i < bits.Bytes.size(); ++i) {
            const uint8_t b = bits.Bytes[i];
            // With shift 3, each byte's top 5 bits follow the 3 waiting bits, and its low 3 bits
            // become the new carry.
            shifted_[i] = static_cast<uint8_t>(carry_ | (b >> shift));
            carry_ = static_cast<uint8_t>(b << (8 - shift));
        }
        if (!shifted_.empty()) put_(shifted_.data(), shifted_.size());
    }
    // The segment's last bits, behind those waiting.
    const uint8_t last = static_cast<uint8_t>(bits.LastByte & (0xFF00u >> bits.LastBitCount));
    carry_ = static_cast<uint8_t>(carry_ | (last >> shift));
    unsigned waiting = shift + bits.LastBitCount;
    // For example, shift 5 plus 5 last bits makes 10. One byte goes out, and the remaining 2 bits
    // are last shifted left by 3.
    if (waiting >= 8) {
        put_(&carry_, 1);
        carry_ = static_cast<uint8_t>(last << (8 - shift));
        waiting -= 8;
    }
    carryBits_ = static_cast<uint8_t>(waiting);
}

void TLH5SegmentJoiner::Finish() {
    // The final byte goes out with its unused low bits zero, and the joiner is reset for a new
    // stream.
    if (carryBits_ > 0) put_(&carry_, 1);
    carry_ = 0;
    carryBits_ = 0;
}

}  // namespace instcompress

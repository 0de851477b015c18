// LH5 for one large entry on several threads. The data is cut into
// segments of kLH5SegmentSize bytes; each is encoded on its own, on any
// thread, with the 8192 bytes before it as the window's history, and the
// segments' bits are joined in order into one LH5 stream that every LH5
// decoder reads. The stream depends on the data alone, never on the number
// of threads. It is not the stream ProcessData writes: each segment ends
// with a block of its own, so the block bounds differ, and a few matches
// across a segment's start are found otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace instcompress {

constexpr int32_t kLH5SegmentSize = 1 << 20;
constexpr int32_t kLH5SegmentHistory = 8192;

// A segment's bits: whole bytes, then the top LastBitCount (0..7) bits of
// LastByte.
struct TLH5SegmentBits {
    std::vector<uint8_t> Bytes;
    uint8_t LastByte = 0;
    uint8_t LastBitCount = 0;
};

// Encodes data[historySize .. historySize + size - 1], a segment (size at
// least 1) that follows the historySize bytes before it in data
// (historySize at most kLH5SegmentHistory: 0 for the first segment).
// Uses the calling thread's codec state, as ProcessData does.
TLH5SegmentBits EncodeLH5Segment(const uint8_t* data, int32_t historySize, int32_t size);

// Joins segments' bits in order, bit by bit, into one stream whose bytes go
// to put as they are complete.
class TLH5SegmentJoiner {
public:
    explicit TLH5SegmentJoiner(std::function<void(const uint8_t* bytes, size_t count)> put) : put_(std::move(put)) {}

    void Append(const TLH5SegmentBits& bits);
    // Writes the last byte, if one is begun, with its free bits zero: the
    // end of a stream as the one-pass encoder writes it.
    void Finish();

private:
    std::function<void(const uint8_t* bytes, size_t count)> put_;
    std::vector<uint8_t> shifted_;
    uint8_t carry_ = 0;  // the top carryBits_ bits are waiting
    uint8_t carryBits_ = 0;
};

}  // namespace instcompress

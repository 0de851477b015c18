// Streams over memory the benchmark owns, so a timed run copies no corpus
// and grows no buffer: the codec's own work is what gets measured, as zlib's
// is when it reads from and writes to plain arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rtl/stream.h"

namespace zrbench {

// Reads a caller's bytes without copying them.
using InputView = rtl::TByteView;

// Writes into a caller's array of fixed capacity; a write that does not fit
// is cut short, which WriteBuffer reports as a write error.
class OutputArea : public rtl::TStream {
public:
    explicit OutputArea(std::vector<uint8_t>& area) : area_(area) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        size_t room = area_.size() - written_;
        size_t n = static_cast<size_t>(count) < room ? static_cast<size_t>(count) : room;
        std::memcpy(area_.data() + written_, buffer, n);
        written_ += n;
        return static_cast<int32_t>(n);
    }
    int64_t Seek(int64_t, rtl::SeekOrigin) override { return static_cast<int64_t>(written_); }
    int64_t Size() override { return static_cast<int64_t>(written_); }

    size_t Written() const { return written_; }

private:
    std::vector<uint8_t>& area_;
    size_t written_ = 0;
};

}  // namespace zrbench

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

// Reads a caller's bytes without copying them; refuses writes.
class InputView : public rtl::TStream {
public:
    InputView(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}

    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        int64_t n = size_ - position_ < count ? size_ - position_ : count;
        std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override {
        int64_t base = origin == rtl::SeekOrigin::Begin ? 0 : origin == rtl::SeekOrigin::Current ? position_ : size_;
        position_ = base + offset < 0 ? 0 : base + offset;
        return position_;
    }
    int64_t Size() override { return size_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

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

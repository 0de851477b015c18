/*
 * Implements the growable memory stream over one realloc'd buffer. capacity_ counts the bytes
 * allocated, size_ the bytes holding data, and position_ may lie beyond size_ until a write
 * zero-fills the gap. Reserve grows the buffer by half again or to the amount needed, whichever is
 * larger.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "stream.h"

namespace rtl {

TMemoryStream::TMemoryStream(const void* data, int64_t size) {
    if (size > 0) {
        // A size of zero or less leaves the stream empty with no buffer at all.
        Reserve(size);
        std::memcpy(data_, data, static_cast<size_t>(size));
        size_ = size;
    }
}

TMemoryStream::~TMemoryStream() { std::free(data_); }

void TMemoryStream::Clear() {
    // The buffer and its capacity are kept, so refilling the stream reuses them.
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::Reserve(int64_t capacity) {
    if (capacity <= capacity_) return;
    // Example: capacity 100 asked for 120 grows to 150, while capacity 0 asked for 7 grows to
    // exactly 7.
    int64_t grown = capacity_ + capacity_ / 2;
    if (grown < capacity) grown = capacity;
    auto* p = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(grown)));
    if (!p) RaiseOutOfMemory();
    data_ = p;
    capacity_ = grown;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    // A position past the end, which Seek allows, reads nothing.
    if (count <= 0 || position_ >= size_) return 0;
    int64_t n = size_ - position_;
    if (n > count) n = count;
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t end = position_ + count;
    Reserve(end);
    // Example: with size 10 and position 14, writing 2 bytes zeroes bytes 10 to 13, writes 14 and
    // 15, and makes the size 16.
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    if (end > size_) size_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : size_;
    int64_t target = base + offset;
    // Only negative targets are clamped; seeking past the end is allowed, and the next Write fills
    // the gap.
    position_ = target < 0 ? 0 : target;
    return position_;
}

}  // namespace rtl

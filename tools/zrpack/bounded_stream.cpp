/*
 * Reads and seeks in a window of a file by keeping a position of its own and reading at the
 * absolute offset start plus position. Reads are clipped to the window's length; seeks only set
 * the position.
 */
#include "bounded_stream.h"

namespace zrpack {

int32_t BoundedStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ >= length_) return 0;
    // With length 100, position 90 and count 32, only 10 bytes are read.
    if (count > length_ - position_) count = static_cast<int32_t>(length_ - position_);
    // A read error ends the transfer short, as for any stream.
    int32_t done = 0;
    while (done < count) {
        int64_t n = os::ReadAt(file_, static_cast<char*>(buffer) + done, count - done, start_ + position_ + done);
        // Zero or an error ends the loop, and the position advances only by what arrived.
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    position_ += done;
    return done;
}

int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, rtl::SeekOrigin origin) {
    int64_t base = origin == rtl::SeekOrigin::Begin ? 0 : origin == rtl::SeekOrigin::Current ? position : size;
    int64_t target = base + offset;
    // Clamped only below: a seek past the end is kept, and Read then returns 0.
    return target < 0 ? 0 : target;
}

int64_t BoundedStream::Seek(int64_t offset, rtl::SeekOrigin origin) {
    position_ = SeekTarget(position_, length_, offset, origin);
    return position_;
}

}  // namespace zrpack

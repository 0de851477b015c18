// A read-only window of another stream: positions count from the window's
// start and its size is the window's length, so that an archive embedded in
// a launcher file reads as an archive file of its own (ReadArchiveHeader
// measures what is left from the position to the size).
#pragma once

#include <cstdint>

#include "rtl/stream.h"

namespace zrpack {

// Where a seek from position lands in a stream of size bytes (never before
// its start), for streams that keep their own position.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, rtl::SeekOrigin origin);

class BoundedStream : public rtl::TStream {
public:
    BoundedStream(rtl::TStream& base, int64_t start, int64_t length)
        : base_(base), start_(start), length_(length) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override;
    int64_t Size() override { return length_; }

private:
    rtl::TStream& base_;
    int64_t start_;
    int64_t length_;
    int64_t position_ = 0;
};

}  // namespace zrpack

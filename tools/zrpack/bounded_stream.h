// A read-only window of an open file: positions count from the window's
// start and its size is the window's length, so that an archive embedded in
// a launcher file reads as an archive file of its own (ReadArchiveHeader
// measures what is left from the position to the size). Reads go to an
// offset, never through the file's own position, so that each thread can
// read the same file through a window of its own.
#pragma once

#include <cstdint>

#include "os.h"
#include "rtl/stream.h"

namespace zrpack {

// Where a seek from position lands in a stream of size bytes (never before
// its start), for streams that keep their own position.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, rtl::SeekOrigin origin);

class BoundedStream : public rtl::TStream {
public:
    // file must outlive the window.
    BoundedStream(const FileHandle& file, int64_t start, int64_t length)
        : file_(file), start_(start), length_(length) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override;
    int64_t Size() override { return length_; }

private:
    const FileHandle& file_;
    int64_t start_;
    int64_t length_;
    int64_t position_ = 0;
};

}  // namespace zrpack

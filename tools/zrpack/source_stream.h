// A source file as the archive writer reads it: exactly the size it had
// when the sources were collected. A file that has changed since, or
// changes while it is read, fails the run instead of going into the archive
// cut short or in part (as tar says "file changed as we read it").
#pragma once

#include <cstdint>
#include <string>

#include "os.h"
#include "rtl/stream.h"

namespace zrpack {

class SourceStream : public rtl::TStream {
public:
    // Raises when the open file's size is no longer size.
    SourceStream(FileHandle file, std::string shown, int64_t size);

    // Raises when the file ends before its size; on reaching its size,
    // raises when the file has grown or been written since it was opened.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override;
    int64_t Size() override { return size_; }

private:
    void CheckUnchanged() const;
    [[noreturn]] void RaiseChanged(const std::string& how) const;

    FileHandle file_;
    std::string shown_;
    int64_t size_;
    int64_t position_ = 0;
    uint64_t modified_ = 0;
};

}  // namespace zrpack

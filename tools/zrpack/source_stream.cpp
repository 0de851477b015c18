/*
 * SourceStream reads a source file at explicit offsets with os::ReadAt, keeping its own position
 * and never going past the size given at construction. The constructor checks that the open file
 * still has that size and records its modification stamp, and Seek only moves the position. A Read
 * that reaches the size probes one byte past it and compares size and stamp again, and
 * RaiseChanged raises on any difference.
 */
#include "source_stream.h"


#include "bounded_stream.h"
#include "failure.h"

namespace zrpack {

SourceStream::SourceStream(FileHandle file, std::string shown, int64_t size)
    : file_(static_cast<FileHandle&&>(file)), shown_(std::move(shown)), size_(size) {
    os::FileState now = os::StateOfOpenFile(file_, shown_);
    if (now.size != size_)
        RaiseChanged("is " + std::to_string(now.size) + " bytes now, " + std::to_string(size_) +
                     " when the sources were collected");
    modified_ = now.modified;
}

int32_t SourceStream::Read(void* buffer, int32_t count) {
    // Nothing is read past the end or for a non-positive count; when size_ is zero, no read ever
    // reaches CheckUnchanged.
    if (count <= 0 || position_ >= size_) return 0;
    // The count is clipped to what remains: 100 bytes asked for at position 950 of 1000 gives 50.
    if (count > size_ - position_) count = static_cast<int32_t>(size_ - position_);
    int32_t done = 0;
    while (done < count) {
        int64_t n = os::ReadAt(file_, static_cast<char*>(buffer) + done, count - done, position_ + done);
        if (n < 0) throw Failure(shown_ + ": " + os::LastErrorText());
        // A zero read before count is reached means the file is now shorter than size_.
        if (n == 0) RaiseChanged("ended after " + std::to_string(position_ + done) + " of its " + std::to_string(size_) + " bytes");
        done += static_cast<int32_t>(n);
    }
    position_ += done;
    // Only the read that lands exactly on size_ runs the check; later reads return 0 at the first
    // test.
    if (position_ == size_) CheckUnchanged();
    return done;
}

int64_t SourceStream::Seek(int64_t offset, rtl::SeekOrigin origin) {
    position_ = SeekTarget(position_, size_, offset, origin);
    return position_;
}

void SourceStream::CheckUnchanged() const {
    char beyond = 0;
    // Any result but 0 at size_, whether a byte or an error, is reported as growth.
    int64_t more = os::ReadAt(file_, &beyond, 1, size_);
    os::FileState now = os::StateOfOpenFile(file_, shown_);
    if (more != 0 || now.size != size_) RaiseChanged("grew past its " + std::to_string(size_) + " bytes");
    if (now.modified != modified_) RaiseChanged("was written to");
}

void SourceStream::RaiseChanged(const std::string& how) const {
    throw Failure(shown_ + ": changed while being packed (it " + how + "); nothing was written");
}

}  // namespace zrpack

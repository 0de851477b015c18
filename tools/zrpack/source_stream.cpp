#include "source_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "bounded_stream.h"

namespace zrpack {

SourceStream::SourceStream(UniqueFd fd, std::string shown, int64_t size)
    : fd_(static_cast<UniqueFd&&>(fd)), shown_(std::move(shown)), size_(size) {
    struct stat now = Status();
    if (now.st_size != size_)
        RaiseChanged("is " + std::to_string(now.st_size) + " bytes now, " + std::to_string(size_) +
                     " when the sources were collected");
    modified_ = now.st_mtim;
}

int32_t SourceStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    if (count > size_ - position_) count = static_cast<int32_t>(size_ - position_);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd_.Get(), static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                            static_cast<off_t>(position_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(shown_ + ": " + std::strerror(errno));
        if (n == 0) RaiseChanged("ended after " + std::to_string(position_ + done) + " of its " + std::to_string(size_) + " bytes");
        done += static_cast<int32_t>(n);
    }
    position_ += done;
    if (position_ == size_) CheckUnchanged();
    return done;
}

int64_t SourceStream::Seek(int64_t offset, rtl::SeekOrigin origin) {
    position_ = SeekTarget(position_, size_, offset, origin);
    return position_;
}

struct stat SourceStream::Status() const {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) throw std::runtime_error(shown_ + ": " + std::strerror(errno));
    return st;
}

void SourceStream::CheckUnchanged() const {
    char beyond = 0;
    ssize_t more = ::pread(fd_.Get(), &beyond, 1, static_cast<off_t>(size_));
    struct stat now = Status();
    if (more != 0 || now.st_size != size_)
        RaiseChanged("grew past its " + std::to_string(size_) + " bytes");
    if (now.st_mtim.tv_sec != modified_.tv_sec || now.st_mtim.tv_nsec != modified_.tv_nsec)
        RaiseChanged("was written to");
}

void SourceStream::RaiseChanged(const std::string& how) const {
    throw std::runtime_error(shown_ + ": changed while being packed (it " + how + "); nothing was written");
}

}  // namespace zrpack

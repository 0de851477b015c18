/*
 * Owns POSIX descriptors and moves bytes through one. UniqueFd closes its descriptor when
 * destroyed or move-assigned over, and FdStream's Read and Write loop until the count is done,
 * retrying calls interrupted by a signal.
 */
#include "fd_stream.h"

#include <unistd.h>

#include <cerrno>

namespace zrpack {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

// The self check keeps x = std::move(x) from closing the descriptor it still holds.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

int32_t FdStream::Read(void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_.Get(), static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error stops the loop, and the caller sees a short count rather than an
        // error.
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FdStream::Write(const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n =
            ::write(fd_.Get(), static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t FdStream::Seek(int64_t offset, rtl::SeekOrigin origin) {
    int whence = origin == rtl::SeekOrigin::Begin ? SEEK_SET : origin == rtl::SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(fd_.Get(), static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

}  // namespace zrpack

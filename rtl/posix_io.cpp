/*
 * Implements the whole-transfer read and write by handing one retry loop a lambda that calls read
 * or write at the offset already moved.
 */
#include "posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace rtl {

namespace {

template <class Transfer>
int32_t Fully(Transfer transfer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = transfer(done, static_cast<size_t>(count - done));
        // EINTR repeats the same request. Any other error, or a zero return at end of file, stops
        // with the count so far, leaving errno as the call set it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

}  // namespace

int32_t ReadFully(int fd, void* buffer, int32_t count) {
    return Fully([&](int32_t done, size_t left) { return ::read(fd, static_cast<char*>(buffer) + done, left); },
                 count);
}

int32_t WriteFully(int fd, const void* buffer, int32_t count) {
    return Fully(
        [&](int32_t done, size_t left) { return ::write(fd, static_cast<const char*>(buffer) + done, left); }, count);
}

}  // namespace rtl

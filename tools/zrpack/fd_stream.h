// POSIX descriptors for the files zrpack writes: an owning handle, and a
// stream over a descriptor opened with flags of our choosing (no following of
// links, exclusive creation), which the path-based TFileStream cannot take.
#pragma once

#include <cstdint>

#include "rtl/stream.h"

namespace zrpack {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

class FdStream : public rtl::TStream {
public:
    explicit FdStream(UniqueFd fd) : fd_(static_cast<UniqueFd&&>(fd)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override;

private:
    UniqueFd fd_;
};

}  // namespace zrpack

// TFileStream over POSIX file descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>


#include "posix_io.h"
#include "stream.h"

namespace rtl {

namespace {

int OpenForRead(const char* fileName, bool exclusive) {
    int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Sharing is advisory here: an exclusive open takes a lock that other
    // exclusive openers respect.
    if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Creates or truncates a file that only its owner may use. O_NOFOLLOW refuses
// a planted symbolic link; the checks refuse a hard link or someone else's file.
int CreatePrivate(const char* fileName) {
    int fd = ::open(fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return -1;
    struct stat st {};
    bool mine = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                st.st_nlink == 1;
    if (!mine || ::fchmod(fd, 0700) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new file that only its owner may use; an existing name, link or not,
// fails.
int CreateNewPrivate(const char* fileName) {
    int fd = ::open(fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd >= 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void TFileStream::OpenHandle(const char* fileName, FileMode mode) {
    int fd = -1;
    switch (mode) {
        case FileMode::OpenReadShared:
        case FileMode::OpenReadExclusive:
            fd = OpenForRead(fileName, mode == FileMode::OpenReadExclusive);
            break;
        case FileMode::Create:
            fd = ::open(fileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            break;
        case FileMode::CreatePrivate:
            fd = CreatePrivate(fileName);
            break;
        case FileMode::CreateNewPrivate:
            fd = CreateNewPrivate(fileName);
            break;
    }
    if (fd < 0) return;
    handle_ = fd;
    TrackOpenFile(this);
}

void TFileStream::ReleaseHandle() { ::close(static_cast<int>(handle_)); }

int32_t TFileStream::Read(void* buffer, int32_t count) {
    return ReadFully(static_cast<int>(handle_), buffer, count);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    return WriteFully(static_cast<int>(handle_), buffer, count);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

}  // namespace rtl

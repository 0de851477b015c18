#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "rtl/exception.h"

namespace zrpack {

namespace {

constexpr int kTemporaryAttempts = 100;

// A short name, whatever the final name's length, and a new one for each
// try: O_EXCL then never touches a file that is there already.
std::string TemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".zrpack-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    return name;
}

UniqueFd DuplicateFd(const UniqueFd& fd) {
    int copy = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw std::runtime_error("out of file descriptors");
    return UniqueFd(copy);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, mode_t mode) : displayName_(path) {
    std::filesystem::path p(path);
    std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
    name_ = p.filename().string();
    dir_ = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_.Get() < 0 || name_.empty()) rtl::RaiseCreateError(path.c_str());
    CreateTemporary(mode);
}

OutputFile::OutputFile(const UniqueFd& dir, const std::string& name, mode_t mode)
    : dir_(DuplicateFd(dir)), name_(name), displayName_(name) {
    CreateTemporary(mode);
}

void OutputFile::CreateTemporary(mode_t mode) {
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string name = TemporaryName();
        int fd = ::openat(dir_.Get(), name.c_str(), flags, mode);
        if (fd >= 0) {
            tempName_ = name;
            stream_ = std::make_unique<FdStream>(UniqueFd(fd));
            return;
        }
        if (errno != EEXIST) break;
    }
    rtl::RaiseCreateError(displayName_.c_str());
}

OutputFile::~OutputFile() {
    stream_.reset();
    if (!committed_) ::unlinkat(dir_.Get(), tempName_.c_str(), 0);
}

void OutputFile::Commit() {
    stream_.reset();
    if (::renameat(dir_.Get(), tempName_.c_str(), dir_.Get(), name_.c_str()) != 0)
        throw std::runtime_error("cannot write " + displayName_);
    committed_ = true;
}

}  // namespace zrpack

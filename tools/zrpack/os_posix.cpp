// The system layer on POSIX: descriptors, and paths as the bytes they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "os.h"

namespace zrpack {

namespace fs = std::filesystem;

void FileHandle::Close() {
    // kNone is -1, so a handle that was never opened or was released closes nothing; setting kNone
    // afterwards makes a second Close or the destructor do nothing.
    if (value_ >= 0) ::close(static_cast<int>(value_));
    value_ = kNone;
}

namespace os {

// argv[0] is the program's name and is skipped; with argc 1 the range is empty.
std::vector<std::string> CommandArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void PrepareConsole() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string OwnDirectory() {
    std::error_code ec;
    // Where /proc/self/exe cannot be read, ec is set and the result is empty, as os.h allows.
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

fs::path PathOf(const std::string& text) { return text; }
std::string TextOf(const fs::path& path) { return path.string(); }

PathStatus StatusOfPath(const std::string& path) {
    std::error_code ec;
    PathStatus status;
    status.own = fs::symlink_status(path, ec).type();
    // An error other than absence gives file_type::none; it is folded into not_found so that
    // callers test one value.
    if (status.own == fs::file_type::none) status.own = fs::file_type::not_found;
    status.target = status.own;
    if (status.own == fs::file_type::symlink) {
        // The link is followed with fs::status; a link that leads nowhere gives not_found.
        status.target = fs::status(path, ec).type();
        if (status.target == fs::file_type::none) status.target = fs::file_type::not_found;
    }
    if (status.target == fs::file_type::regular) {
        uintmax_t size = fs::file_size(path, ec);
        // A file that cannot be sized (removed meanwhile, say) reports 0 rather than raising.
        status.size = ec ? 0 : static_cast<int64_t>(size);
    }
    return status;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    // The iterator without an error_code throws filesystem_error, which is how this raises; it
    // never yields "." or "..".
    for (const auto& item : fs::directory_iterator(path)) names.push_back(item.path().filename().string());
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    return (fs::path(directory) / name).string();
}

FileState StateOfOpenFile(const FileHandle& file, const std::string& shown) {
    struct stat st {};
    if (::fstat(static_cast<int>(file.Get()), &st) != 0) throw Failure(shown + ": " + std::strerror(errno));
    // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
    auto stamp = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
    return {static_cast<int64_t>(st.st_size), stamp};
}

int64_t ReadAt(const FileHandle& file, void* buffer, int32_t count, int64_t offset) {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(file.Get()), buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
        // Only EINTR is retried; a short read is returned as it is, 0 at the end of the file, -1
        // on any other error.
        if (n >= 0 || errno != EINTR) return n;
    }
}

FileHandle CreateScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string dir = tmp && *tmp ? tmp : "/tmp";
#ifdef O_TMPFILE
    // A file without a name: nobody else can open it, and it goes with
    // its descriptor.
    FileHandle unnamed(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Where the file system cannot make an unnamed file, this falls through to a named one.
    if (unnamed.IsOpen()) return unnamed;
#endif
    std::string name = JoinPath(dir, "zrpack-XXXXXX");
    // mkostemp replaces the XXXXXX in name's own buffer, so name holds the file's real path for
    // the unlink below.
    FileHandle file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.IsOpen()) throw Failure("cannot create a scratch file in " + dir + ": " + LastErrorText());
    ::unlink(name.c_str());
    return file;
}

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace os

}  // namespace zrpack

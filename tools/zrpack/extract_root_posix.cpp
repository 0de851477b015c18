// The target directory on POSIX: every step taken from a descriptor with O_NOFOLLOW.
#include "extract_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "failure.h"
#include "instcompress.h"

namespace zrpack {

namespace {

// "out/" names the directory a link "out" leads to, even with O_NOFOLLOW;
// "out" names the link itself.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path) : path_(path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // A link at the directory itself is refused: whoever can write its
    // parent could aim it anywhere. Links in the path above it are followed,
    // as for any path.
    root_ = FileHandle(::open(WithoutTrailingSlashes(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root_.IsOpen()) return;
    if (std::filesystem::is_symlink(WithoutTrailingSlashes(path), ec))
        throw Failure(path + " is a symbolic link; give the directory it leads to instead");
    throw Failure("cannot open directory " + path);
}

WritableDirectory ExtractRoot::OpenParent(const std::vector<std::string>& components) const {
    FileHandle dir(::fcntl(static_cast<int>(root_.Get()), F_DUPFD_CLOEXEC, 0));
    if (!dir.IsOpen()) throw Failure("out of file descriptors");
    std::string shown = path_;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& part = components[i];
        shown += "/" + part;
        int fd = static_cast<int>(dir.Get());
        if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST)
            throw Failure("cannot create directory " + shown);
        // O_NOFOLLOW: a symbolic link here, planted or not, is refused.
        FileHandle next(::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen()) throw Failure(shown + " is not a directory (or is a symbolic link)");
        dir = static_cast<FileHandle&&>(next);
    }
    return {shown, static_cast<FileHandle&&>(dir), {}};
}

std::string FileNameKey(const std::string& name) { return instcompress::EntryNameKey(name); }

}  // namespace zrpack

/*
 * Resolves entry paths under the target directory one component at a time, from held descriptors.
 * The constructor creates the directory when missing and opens it. OpenParent starts from a copy
 * of that descriptor, creates and opens each component but the last, and returns the directory
 * that is to hold the last.
 */
#include "extract_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace zrpack {

ExtractRoot::ExtractRoot(const std::string& path) : path_(path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    root_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_.Get() < 0) throw std::runtime_error("cannot open directory " + path);
}

UniqueFd ExtractRoot::OpenParent(const std::vector<std::string>& components) const {
    UniqueFd dir(::fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0));
    std::string shown = path_;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& part = components[i];
        shown += "/" + part;
        // An existing entry is accepted here; the openat below refuses it unless it is a real
        // directory.
        if (::mkdirat(dir.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create directory " + shown);
        // O_NOFOLLOW: a symbolic link here, planted or not, is refused.
        UniqueFd next(::openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) throw std::runtime_error(shown + " is not a directory (or is a symbolic link)");
        dir = static_cast<UniqueFd&&>(next);
    }
    return dir;
}

}  // namespace zrpack

// Opening the files zrpack reads, on POSIX.
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>


namespace zrpack {

namespace fs = std::filesystem;

namespace {

// Turns the fstat mode into a std::filesystem::file_type only so that FileKind can name it; a mode
// that matches none of these tests gives unknown.
fs::file_type TypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    return fs::file_type::unknown;
}

// Opens name relative to dir (AT_FDCWD means the current directory), then checks the open
// descriptor itself, so the kind tested is that of the file actually opened.
FileHandle OpenChecked(int dir, const char* name, LinkPolicy links, const std::string& shown) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // With O_NOFOLLOW, openat fails with ELOOP when the last component of name is a symbolic link;
    // links in earlier components are still followed.
    if (links == LinkPolicy::Refuse) flags |= O_NOFOLLOW;
    FileHandle fd(::openat(dir, name, flags));
    if (!fd.IsOpen()) {
        // Under Refuse, ELOOP is reported as the refused link instead of the system's text for a
        // loop.
        if (errno == ELOOP && links == LinkPolicy::Refuse) RaiseFileError(shown, "a symbolic link, refused");
        RaiseFileError(shown, std::strerror(errno));
    }
    // fstat on the descriptor, not stat on the name, so a file swapped after openat is still
    // judged as the one that was opened.
    struct stat st {};
    if (::fstat(static_cast<int>(fd.Get()), &st) != 0) RaiseFileError(shown, std::strerror(errno));
    // For example, a FIFO with no writer opens at once because of O_NONBLOCK and is refused here
    // as "not a regular file (a FIFO)".
    if (!S_ISREG(st.st_mode)) RaiseFileError(shown, "not a regular file (" + FileKind(TypeOfMode(st.st_mode)) + ")");
    // Reading a regular file never blocks; the flag is dropped so that no
    // read can come back short with EAGAIN.
    int status = ::fcntl(static_cast<int>(fd.Get()), F_GETFL);
    // The || stops when F_GETFL failed, so -1 is never masked and set as flags.
    if (status < 0 || ::fcntl(static_cast<int>(fd.Get()), F_SETFL, status & ~O_NONBLOCK) != 0)
        RaiseFileError(shown, std::strerror(errno));
    return fd;
}

}  // namespace

// A relative path resolves against the current directory, and the path as given names the file in
// messages.
FileHandle OpenRegularFile(const std::string& path, LinkPolicy links) {
    return OpenChecked(AT_FDCWD, path.c_str(), links, path);
}

// Opens one directory at a time, each relative to the previous descriptor, and the last component
// is the file: root "/src" with {"a","b","f.txt"} opens a, then b, then f.txt inside b. components
// must not be empty, because back() is taken.
FileHandle OpenRegularFileBelow(const std::string& root, const std::vector<std::string>& components, LinkPolicy links,
                                const std::string& shown) {
    // root itself is opened following links; only the directories below it refuse them.
    FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.IsOpen()) RaiseFileError(root, std::strerror(errno));
    // Written as i + 1 < size, the loop stops before the last component and cannot wrap when size
    // is 1.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        FileHandle next(::openat(static_cast<int>(dir.Get()), components[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // O_NOFOLLOW with O_DIRECTORY makes this fail for a component that is now a link or no
        // longer a directory.
        if (!next.IsOpen()) RaiseFileError(shown, "a directory on its path is gone or became a symbolic link");
        dir = static_cast<FileHandle&&>(next);
    }
    return OpenChecked(static_cast<int>(dir.Get()), components.back().c_str(), links, shown);
}

}  // namespace zrpack

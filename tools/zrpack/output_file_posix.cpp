// Output files on POSIX: made and renamed relative to their directory's descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "failure.h"
#include "output_file.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

int Fd(const FileHandle& handle) { return static_cast<int>(handle.Get()); }

FileHandle DuplicateDescriptor(const FileHandle& handle) {
    // A copy with close-on-exec of its own, so this file's descriptor outlives neither more nor
    // less than the file, whatever happens to the one in the WritableDirectory.
    FileHandle copy(::fcntl(Fd(handle), F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen()) throw Failure("out of file descriptors");
    return copy;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, bool program) : displayName_(path) {
    std::filesystem::path p(path);
    // "out.zr" has an empty parent, taken as ".".
    std::string parent = p.parent_path().empty() ? "." : p.parent_path().string();
    name_ = p.filename().string();
    dir_ = FileHandle(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A path ending in a separator, "dir/", has no file name and fails here.
    if (!dir_.IsOpen() || name_.empty()) rtl::RaiseCreateError(path.c_str());
    CreateTemporary(program);
}

OutputFile::OutputFile(const WritableDirectory& dir, const std::string& name)
    : dir_(DuplicateDescriptor(dir.handle)), name_(name), displayName_(name) {
    CreateTemporary(false);
}

void OutputFile::CreateTemporary(bool program) {
    // O_EXCL with O_NOFOLLOW never opens a file that is there already nor goes through a link at
    // the new name.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string name = TemporaryName();
        // The umask trims these modes: 0777 with umask 022 gives 0755.
        FileHandle file(::openat(Fd(dir_), name.c_str(), flags, program ? 0777 : 0666));
        if (file.IsOpen()) {
            tempName_ = name;
            stream_ = StreamOf(static_cast<FileHandle&&>(file));
            return;
        }
        // Only a name that is taken leads to another try.
        if (errno != EEXIST) break;
    }
    rtl::RaiseCreateError(displayName_.c_str());
}

OutputFile::~OutputFile() {
    stream_.reset();
    // Removed relative to dir_, so it is the file this object made, wherever the directory's path
    // now leads.
    if (!committed_ && !tempName_.empty()) ::unlinkat(Fd(dir_), tempName_.c_str(), 0);
}

void OutputFile::Commit() {
    // The stream owns the file, so closing it here comes before the rename.
    stream_.reset();
    if (::renameat(Fd(dir_), tempName_.c_str(), Fd(dir_), name_.c_str()) != 0)
        throw Failure("cannot write " + displayName_);
    committed_ = true;
}

}  // namespace zrpack

// An output file that appears under its name only when complete: bytes go to
// a temporary file beside it, renamed into place by Commit(); without a
// commit the temporary file is removed. The temporary file gets a short
// random name and is created exclusively, never through a symbolic link and
// never in place of a file that exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os.h"

namespace zrpack {

// A directory that files are written into, held open so that it cannot be
// swapped for a link meanwhile: on POSIX files are made relative to its
// descriptor; on Windows, which names files by path, every directory from
// the target down is held without leave to rename or delete it.
struct WritableDirectory {
    std::string path;
    FileHandle handle;
    std::vector<FileHandle> above;  // Windows: the directories between the target and this one
};

class OutputFile {
public:
    // A file at path (its directory is taken as it is); a program is made
    // executable as far as the umask allows (POSIX).
    explicit OutputFile(const std::string& path, bool program = false);
    // A file named name inside dir, which must outlive it.
    OutputFile(const WritableDirectory& dir, const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    rtl::TStream& Stream() { return *stream_; }
    void Commit();

private:
    void CreateTemporary(bool program);

    FileHandle dir_;       // POSIX: the directory's descriptor
    std::string dirPath_;  // Windows: the directory's path
    std::string name_;
    std::string displayName_;
    std::string tempName_;
    std::unique_ptr<rtl::TFileStream> stream_;
    bool committed_ = false;
};

// A short name, whatever the final name's length, and a new one for each
// try: exclusive creation then never touches a file that is there already.
std::string TemporaryName();
constexpr int kTemporaryAttempts = 100;

}  // namespace zrpack

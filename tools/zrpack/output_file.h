// An output file that appears under its name only when complete: bytes go to
// a temporary file beside it, renamed into place by Commit(); without a
// commit the temporary file is removed. The temporary file gets a short
// random name and is created exclusively, never through a symbolic link and
// never in place of a file that exists.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

#include "fd_stream.h"

namespace zrpack {

class OutputFile {
public:
    // A file at path (its directory is taken as it is).
    explicit OutputFile(const std::string& path, mode_t mode = 0666);
    // A file named name inside the open directory dir.
    OutputFile(const UniqueFd& dir, const std::string& name, mode_t mode = 0666);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    rtl::TStream& Stream() { return *stream_; }
    void Commit();

private:
    void CreateTemporary(mode_t mode);

    UniqueFd dir_;
    std::string name_;
    std::string displayName_;
    std::string tempName_;
    std::unique_ptr<FdStream> stream_;
    bool committed_ = false;
};

}  // namespace zrpack

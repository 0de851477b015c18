// An output file that appears under its name only when complete: bytes go to
// a temporary file beside it, renamed into place by Commit(); without a
// commit the temporary file is removed.
#pragma once

#include <memory>
#include <string>

#include "rtl/stream.h"

namespace zrpack {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    rtl::TStream& Stream() { return *stream_; }
    void Commit();

private:
    std::string path_;
    std::string tempPath_;
    std::unique_ptr<rtl::TFileStream> stream_;
    bool committed_ = false;
};

}  // namespace zrpack

// The archive that list, test and extract read: an archive file, or a
// launcher file whose archive sits behind the 4-byte length at 49152.
#pragma once

#include <memory>
#include <string>

#include "bounded_stream.h"
#include "os.h"
#include "launcher_program.h"

namespace zrpack {

class ArchiveInput {
public:
    // Raises for a file that cannot be opened or is not a regular file, for
    // a launcher file whose payload length does not fit the file, and for an
    // archive too short to hold an archive header.
    explicit ArchiveInput(const std::string& path);

    // The archive, positioned at its first byte; positions count from there.
    rtl::TStream& Stream() { return *archive_; }
    // Another stream over the archive with a position of its own, for a
    // thread of its own; valid while this input is.
    std::unique_ptr<rtl::TStream> NewReader() const {
        return std::make_unique<BoundedStream>(file_, start_, length_);
    }
    bool IsLauncher() const { return start_ != 0; }

private:
    FileHandle file_;
    int64_t start_ = 0;
    int64_t length_ = 0;
    std::unique_ptr<BoundedStream> archive_;
};

}  // namespace zrpack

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
    // Raises a runtime_error for a file that cannot be opened or is not a
    // regular file, for a launcher file whose payload length does not fit
    // the file, and for an archive too short to hold an archive header.
    explicit ArchiveInput(const std::string& path);

    // The archive, positioned at its first byte; positions count from there.
    rtl::TStream& Stream() { return payload_ ? static_cast<rtl::TStream&>(*payload_) : file_; }
    bool IsLauncher() const { return payload_ != nullptr; }

private:
    HandleStream file_;
    std::unique_ptr<BoundedStream> payload_;
};

}  // namespace zrpack

// The archive that list, test and extract read: an archive file, or a
// launcher file whose archive sits behind the 4-byte length at 49152.
#pragma once

#include <memory>
#include <string>

#include "bounded_stream.h"
#include "rtl/stream.h"

namespace zrpack {

constexpr int64_t kPayloadOffset = 49152;
constexpr int64_t kPayloadLengthSize = 4;

class ArchiveInput {
public:
    // Raises the runtime's open error, or a runtime_error for a launcher file
    // whose payload length does not fit the file.
    explicit ArchiveInput(const std::string& path);

    // The archive, positioned at its first byte; positions count from there.
    rtl::TStream& Stream() { return payload_ ? static_cast<rtl::TStream&>(*payload_) : file_; }
    bool IsLauncher() const { return payload_ != nullptr; }

private:
    rtl::TFileStream file_;
    std::unique_ptr<BoundedStream> payload_;
};

}  // namespace zrpack

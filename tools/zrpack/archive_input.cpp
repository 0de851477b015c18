#include "archive_input.h"

#include <cstring>

#include "archive_format.h"
#include "failure.h"
#include "rtl/byte_order.h"
#include "regular_file.h"

namespace zrpack {

namespace {

bool StartsWithSignature(rtl::TStream& stream) {
    uint8_t bytes[sizeof instcompress::kArchiveSignature];
    return stream.Read(bytes, sizeof bytes) == sizeof bytes &&
           std::memcmp(bytes, instcompress::kArchiveSignature, sizeof bytes) == 0;
}

// The component reads a file shorter than an archive header as an archive
// of no entries; a user asking about that file is told what it is.
void RequireArchiveHeader(rtl::TStream& archive, const std::string& path) {
    int64_t size = archive.Size();
    if (size < instcompress::kArchiveHeaderSize)
        throw Failure(path + ": not an archive, or an archive cut short (" + std::to_string(size) +
                                 " bytes, fewer than the " + std::to_string(instcompress::kArchiveHeaderSize) +
                                 " of an archive header)");
}

}  // namespace

ArchiveInput::ArchiveInput(const std::string& path) : file_(OpenRegularFile(path, LinkPolicy::Follow)) {
    int64_t size = os::StateOfOpenFile(file_, path).size;
    BoundedStream whole(file_, 0, size);
    // A launcher file has an archive signature right after the length at
    // 49152; anything else is read as an archive, and its header judged so.
    whole.SetPosition(kSetupPayloadOffset + kSetupPayloadLengthSize);
    bool payloadSigned = StartsWithSignature(whole);
    whole.SetPosition(0);
    bool archiveSigned = StartsWithSignature(whole);
    length_ = size;
    if (!archiveSigned && payloadSigned) {
        uint8_t lengthBytes[kSetupPayloadLengthSize];
        whole.SetPosition(kSetupPayloadOffset);
        whole.ReadBuffer(lengthBytes, kSetupPayloadLengthSize);
        auto length = static_cast<int32_t>(rtl::LoadLE32(lengthBytes));
        int64_t available = size - kSetupPayloadOffset - kSetupPayloadLengthSize;
        if (length <= 0 || length > available)
            throw Failure(path + ": a launcher file whose payload length (" + std::to_string(length) +
                                     ") does not fit the " + std::to_string(available) + " bytes after it");
        start_ = kSetupPayloadOffset + kSetupPayloadLengthSize;
        length_ = length;
    }
    archive_ = std::make_unique<BoundedStream>(file_, start_, length_);
    RequireArchiveHeader(*archive_, IsLauncher() ? path + " (the archive in this launcher file)" : path);
}

}  // namespace zrpack

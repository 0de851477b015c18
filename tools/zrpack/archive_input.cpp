#include "archive_input.h"

#include <cstring>
#include <stdexcept>

#include "archive_format.h"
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
        throw std::runtime_error(path + ": not an archive, or an archive cut short (" + std::to_string(size) +
                                 " bytes, fewer than the " + std::to_string(instcompress::kArchiveHeaderSize) +
                                 " of an archive header)");
}

}  // namespace

ArchiveInput::ArchiveInput(const std::string& path) : file_(OpenRegularFile(path, LinkPolicy::Follow)) {
    int64_t size = file_.Size();
    // A launcher file has an archive signature right after the length at
    // 49152; anything else is read as an archive, and its header judged so.
    file_.SetPosition(kSetupPayloadOffset + kSetupPayloadLengthSize);
    bool payloadSigned = StartsWithSignature(file_);
    file_.SetPosition(0);
    bool archiveSigned = StartsWithSignature(file_);
    file_.SetPosition(0);
    if (archiveSigned || !payloadSigned) {
        RequireArchiveHeader(file_, path);
        return;
    }
    uint8_t lengthBytes[kSetupPayloadLengthSize];
    file_.SetPosition(kSetupPayloadOffset);
    file_.ReadBuffer(lengthBytes, kSetupPayloadLengthSize);
    auto length = static_cast<int32_t>(rtl::LoadLE32(lengthBytes));
    int64_t available = size - kSetupPayloadOffset - kSetupPayloadLengthSize;
    if (length <= 0 || length > available)
        throw std::runtime_error(path + ": a launcher file whose payload length (" + std::to_string(length) +
                                 ") does not fit the " + std::to_string(available) + " bytes after it");
    payload_ = std::make_unique<BoundedStream>(file_, kSetupPayloadOffset + kSetupPayloadLengthSize, length);
    RequireArchiveHeader(*payload_, path + " (the archive in this launcher file)");
}

}  // namespace zrpack

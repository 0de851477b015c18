#include "archive_input.h"

#include <cstring>
#include <stdexcept>

#include "archive_format.h"
#include "byte_order.h"

namespace zrpack {

namespace {

bool StartsWithSignature(rtl::TStream& stream) {
    uint8_t bytes[sizeof instcompress::kArchiveSignature];
    return stream.Read(bytes, sizeof bytes) == sizeof bytes &&
           std::memcmp(bytes, instcompress::kArchiveSignature, sizeof bytes) == 0;
}

}  // namespace

ArchiveInput::ArchiveInput(const std::string& path) : file_(path.c_str(), rtl::FileMode::OpenReadShared) {
    int64_t size = file_.Size();
    // A launcher file has an archive signature right after the length at
    // 49152; anything else is read as an archive, and its header judged so.
    file_.SetPosition(kPayloadOffset + kPayloadLengthSize);
    bool payloadSigned = StartsWithSignature(file_);
    file_.SetPosition(0);
    bool archiveSigned = StartsWithSignature(file_);
    file_.SetPosition(0);
    if (archiveSigned || !payloadSigned) return;
    uint8_t lengthBytes[kPayloadLengthSize];
    file_.SetPosition(kPayloadOffset);
    file_.ReadBuffer(lengthBytes, kPayloadLengthSize);
    auto length = static_cast<int32_t>(instcompress::LoadLE32(lengthBytes));
    int64_t available = size - kPayloadOffset - kPayloadLengthSize;
    if (length <= 0 || length > available)
        throw std::runtime_error(path + ": a launcher file whose payload length (" + std::to_string(length) +
                                 ") does not fit the " + std::to_string(available) + " bytes after it");
    payload_ = std::make_unique<BoundedStream>(file_, kPayloadOffset + kPayloadLengthSize, length);
}

}  // namespace zrpack

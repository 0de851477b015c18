#include "instcompress.h"

#include <cstring>

#include "codec_channel.h"
#include "rtl/system.h"

namespace instcompress {

namespace {

// Passes writes on to a stream, adding up the bytes that it took.
class SummingWriter final : public rtl::TStream {
public:
    explicit SummingWriter(rtl::TStream& target) : target_(target) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        const int32_t written = target_.Write(buffer, count);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (written > 0) sum_ += ByteSum(bytes, bytes + written);
        return written;
    }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override { return target_.Seek(offset, origin); }
    uint32_t Sum() const { return sum_; }

private:
    rtl::TStream& target_;
    uint32_t sum_ = 0;
};

// Copies a stored entry's bytes (never XORed); returns their sum.
uint32_t CopyStored(rtl::TStream& dest, rtl::TStream& source, int32_t size) {
    if (size <= 0) return 0;
    SummingWriter summed(dest);
    summed.CopyFrom(source, size);
    return summed.Sum();
}

}  // namespace

bool SameEntryName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldEntryNameChar(a[i]) != FoldEntryNameChar(b[i])) return false;
    return true;
}

void TZRInstCompress::SetTargetPath(const rtl::String& path) {
    targetPath_ = path;
    if (!targetPath_.empty() && targetPath_.back() != '\\') targetPath_ += '\\';
}

void TZRInstCompress::InitArchiveHeader(TArchiveHeader& header, const rtl::String& MethodID,
                                        uint8_t ArchiveType, int32_t TotalSize) const {
    std::memcpy(header.Signature, kArchiveSignature, sizeof header.Signature);
    for (size_t i = 0; i < 3; ++i) header.MethodID[i] = i < MethodID.size() ? MethodID[i] : '\0';
    header.TotalSize = TotalSize;
    header.ArchiveType = ArchiveType;
    header.Reserved = 0;
    header.LockFlag = key_ > 0 ? kLockWithXor : 0;
}

void TZRInstCompress::ReadArchiveHeader(rtl::TStream& stream, TArchiveHeader& header, rtl::String& MethodID) {
    MethodID.resize(3);
    // Too short to hold a header: an archive with no entries, not an error.
    if (stream.Size() - stream.Position() < kArchiveHeaderSize) {
        InitArchiveHeader(header, MethodID, kArchiveTypeMulti, 0);
        return;
    }
    uint8_t bytes[kArchiveHeaderSize];
    stream.ReadBuffer(bytes, kArchiveHeaderSize);
    header = DecodeArchiveHeader(bytes);
    if (std::memcmp(header.Signature, kArchiveSignature, sizeof kArchiveSignature) != 0)
        rtl::Raise<EInvalidHeader>(kMsgInvalidHeader);
    if (header.ArchiveType != kArchiveTypeMulti) rtl::Raise<EInvalidHeaderArchiveType>(kMsgArchiveType);
    MethodID = rtl::String(header.MethodID, 3);
    FindMethod(MethodID);
}

bool TZRInstCompress::ReadEntryHeader(rtl::TStream& stream, TEntryHeader& header, rtl::String& name) {
    uint8_t bytes[kEntryHeaderSize];
    if (stream.Read(bytes, kEntryHeaderSize) < kEntryHeaderSize) return false;
    header = DecodeEntryHeader(bytes);
    if (header.NameLength < 0) {
        name = rtl::String();
        return false;
    }
    name.resize(static_cast<size_t>(header.NameLength));
    return stream.Read(name.data(), header.NameLength) == header.NameLength;
}

uint8_t TZRInstCompress::FindMethod(const rtl::String& MethodID) {
    for (uint8_t i = 0; i < kMethodCount; ++i)
        if (std::string_view(MethodID) == kMethodIDs[i]) return i;
    if (onRecognize_) {
        bool recognized = false;
        onRecognize_(MethodID, recognized);
        if (recognized) return kMethodCustom;
    }
    rtl::Raise<EUnrecognizedCompressionMethod>(rtl::String("Unrecognized compression method: \"") + MethodID +
                                               "\" in header");
}

int32_t TZRInstCompress::ExpandEntry(const char* archiveFileName, rtl::TStream& dest,
                                     const rtl::String& entryName) {
    rtl::TFileStream archive(archiveFileName, rtl::FileMode::OpenReadExclusive);
    return ExpandEntry(archive, dest, entryName);
}

int32_t TZRInstCompress::ExpandEntry(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName) {
    int32_t expanded = 0;
    TArchiveHeader header;
    rtl::String methodID;
    ReadArchiveHeader(archive, header, methodID);
    int32_t visited = 0;
    TEntryHeader entry;
    rtl::String name;
    while (ReadEntryHeader(archive, entry, name) && visited < header.TotalSize) {
        if (SameEntryName(name, entryName)) {
            ExpandData(dest, archive, entry.CompressedSize, entry.OriginalSize, entry.Checksum, entry.Method,
                       methodID, entry.LockFlag);
            ++expanded;
        } else {
            // Seeking back could revisit a header forever; only a damaged
            // entry has a negative size, and it ends the walk like a cut one.
            if (entry.CompressedSize < 0) break;
            archive.Seek(entry.CompressedSize, rtl::SeekOrigin::Current);
        }
        visited = static_cast<int32_t>(static_cast<uint32_t>(visited) + static_cast<uint32_t>(entry.OriginalSize));
    }
    return expanded;
}

void TZRInstCompress::ExpandData(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                                 int32_t Checksum, uint8_t Method, const rtl::String& CompressID,
                                 int32_t LockFlag) {
    if (Method != kMethodStored && LockFlag > 0 && key_ == 0) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    uint32_t sum = 0;
    elapsedTime_ = static_cast<int32_t>(rtl::TickCount());
    switch (Method) {
        case kMethodStored:
            // Tested like the others: a damaged stored installer must not start.
            sum = CopyStored(dest, source, Sourcesize);
            break;
        case kMethodRLE:
        case kMethodLZH:
        case kMethodLH5:
            RunChannel(dest, source, Sourcesize, Destsize, Method, sum, true, LockFlag == kLockWithXor, LockFlag > 0);
            break;
        case kMethodCustom:
            if (onExpand_) {
                expandingLockFlag_ = LockFlag;
                int32_t handlerSum = 0;
                onExpand_(dest, source, Sourcesize, Destsize, CompressID, handlerSum);
                sum = static_cast<uint32_t>(handlerSum);
            }
            break;
        default:
            break;
    }
    elapsedTime_ = static_cast<int32_t>(rtl::TickCount() - static_cast<uint32_t>(elapsedTime_));
    uint32_t expected = static_cast<uint32_t>(Checksum);
    if (sum == expected) return;
    if (LockFlag <= 0) rtl::Raise<EBadChecksum>(kMsgBadChecksum);
    if (static_cast<uint32_t>(key_) + sum == expected) return;
    rtl::Raise<EInvalidKey>(kMsgInvalidKey);
}

}  // namespace instcompress

/*
 * Implements the reading side of TZRInstCompress: decoding archive and entry headers, looking up
 * methods, walking an archive's entries and expanding them under checks. ExpandEntry reads the
 * archive header, then reads entry headers one by one, seeking past entries with other names and
 * passing matching ones to ExpandData, which leads into ExpandChecked. ExpandChecked sends output
 * through a CheckingWriter, or through RunChannel with an entry record, which caps the bytes at
 * Destsize and tallies their count, byte sum and CRC. It then compares these with the header and
 * raises EBadChecksum, or EInvalidKey for a locked entry.
 */
#include "instcompress.h"

#include <cstring>

#include "codec_channel.h"
#include "crc32.h"
#include "rtl/system.h"

namespace instcompress {

namespace {

// A damaged entry, reported as its checksum test reports it.
[[noreturn]] void RaiseBadEntry(int32_t lockFlag) {
    // A positive LockFlag turns every kind of damage into a wrong-key report; the final checksum
    // test in ExpandChecked reports the same way.
    if (lockFlag > 0) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    rtl::Raise<EBadChecksum>(kMsgBadChecksum);
}

// Passes writes on to a stream, counting the bytes it took with their sum
// and CRC. A write that would take the count past limit is refused whole,
// as damage: an entry never writes more than its expanded size.
class CheckingWriter final : public rtl::TStream {
public:
    CheckingWriter(rtl::TStream& target, int32_t limit, int32_t lockFlag)
        : target_(target), limit_(limit), lockFlag_(lockFlag) {}
    // Write-only: reads return 0.
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        // The room left is tested before anything is passed on, so an overlong write is refused
        // whole. For example, with limit 100 and 90 bytes written, a write of 20 raises even
        // though 10 would fit.
        if (count > limit_ - written_.Size) RaiseBadEntry(lockFlag_);
        const int32_t taken = target_.Write(buffer, count);
        // Only the bytes the target took are counted, so a short write shows up at the final check
        // as a size below Destsize.
        if (taken > 0) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            written_.Sum += ByteSum(bytes, bytes + taken);
            written_.Crc = Crc32Update(written_.Crc, bytes, static_cast<size_t>(taken));
            written_.Size += taken;
        }
        return taken;
    }
    // Seeks go to the target, but the count, sum and CRC do not follow them.
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override { return target_.Seek(offset, origin); }
    const TExpandedEntry& Written() const { return written_; }

private:
    rtl::TStream& target_;
    // Held as int64, like written_.Size, so limit_ minus the count cannot wrap.
    int64_t limit_;
    int32_t lockFlag_;
    TExpandedEntry written_;
};

}  // namespace

bool SameEntryName(std::string_view a, std::string_view b) {
    // Folding maps single bytes, so names of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldEntryNameChar(a[i]) != FoldEntryNameChar(b[i])) return false;
    return true;
}

void TZRInstCompress::SetTargetPath(const rtl::String& path) {
    targetPath_ = path;
    // "C:\Out" becomes "C:\Out\"; an empty path stays empty, and a path that already ends in a
    // backslash gets no second one.
    if (!targetPath_.empty() && targetPath_.back() != '\\') targetPath_ += '\\';
}

void TZRInstCompress::InitArchiveHeader(TArchiveHeader& header, const rtl::String& MethodID,
                                        uint8_t ArchiveType, int32_t TotalSize) const {
    std::memcpy(header.Signature, kArchiveSignature, sizeof header.Signature);
    // A shorter ID is padded with NUL and a longer one is cut to three: "LZ" gives 'L', 'Z', '\0'.
    for (size_t i = 0; i < 3; ++i) header.MethodID[i] = i < MethodID.size() ? MethodID[i] : '\0';
    header.TotalSize = TotalSize;
    header.ArchiveType = ArchiveType;
    header.Reserved = 0;
    // The lock comes from the engine's key, not from a parameter: any positive key marks
    // kLockWithXor, while zero or a negative key gives 0.
    header.LockFlag = key_ > 0 ? kLockWithXor : 0;
}

void TZRInstCompress::ReadArchiveHeader(rtl::TStream& stream, TArchiveHeader& header, rtl::String& MethodID) {
    // The ID is cut or padded to three characters before either path uses it.
    MethodID.resize(3);
    // Too short to hold a header: an archive with no entries, not an error.
    if (stream.Size() - stream.Position() < kArchiveHeaderSize) {
        // TotalSize 0 makes ExpandEntry's walk stop at its first test, so ExpandEntry returns 0.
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
    // Called only for its raise: an ID that is neither built in nor accepted by OnRecognize fails
    // here, before any entry is read. The returned index is dropped.
    FindMethod(MethodID);
}

bool TZRInstCompress::ReadEntryHeader(rtl::TStream& stream, TEntryHeader& header, rtl::String& name) {
    uint8_t bytes[kEntryHeaderSize];
    // A short read at the end of the stream ends the walk quietly instead of raising.
    if (stream.Read(bytes, kEntryHeaderSize) < kEntryHeaderSize) return false;
    header = DecodeEntryHeader(bytes);
    // A negative NameLength also ends the walk, with the name cleared.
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
        // Every recognized ID maps to kMethodCustom; the OnExpand handler tells them apart by the
        // CompressID it receives.
        if (recognized) return kMethodCustom;
    }
    rtl::Raise<EUnrecognizedCompressionMethod>(rtl::String("Unrecognized compression method: \"") + MethodID +
                                               "\" in header");
}

int32_t TZRInstCompress::ExpandEntry(const char* archiveFileName, rtl::TStream& dest,
                                     const rtl::String& entryName) {
    // Opened for exclusive reading; the stream closes when ExpandEntry returns or raises.
    rtl::TFileStream archive(archiveFileName, rtl::FileMode::OpenReadExclusive);
    return ExpandEntry(archive, dest, entryName);
}

int32_t TZRInstCompress::ExpandEntry(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName) {
    int32_t expanded = 0;
    TArchiveHeader header;
    rtl::String methodID;
    ReadArchiveHeader(archive, header, methodID);
    // 64 bits: a sum of entry sizes must not wrap back below TotalSize.
    int64_t visited = 0;
    TEntryHeader entry;
    rtl::String name;
    // The entry header is read before visited is tested, so the walk stops once the expanded sizes
    // reach TotalSize. For example, with TotalSize 300 and entries of 100 and 200, it stops after
    // the second.
    while (ReadEntryHeader(archive, entry, name) && visited < header.TotalSize) {
        // A negative size would walk backwards or unbalance the total.
        if (!EntrySizesFit(entry, visited, header.TotalSize)) rtl::Raise<EBadChecksum>(kMsgBadChecksum);
        if (SameEntryName(name, entryName)) {
            ExpandData(dest, archive, entry, methodID);
            ++expanded;
        } else {
            // Skipping relies on CompressedSize, which EntrySizesFit has already checked is not
            // negative.
            archive.Seek(entry.CompressedSize, rtl::SeekOrigin::Current);
        }
        // Every entry's expanded size counts, whether its name matched or not.
        visited += entry.OriginalSize;
    }
    return expanded;
}

void TZRInstCompress::ExpandData(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                                 int32_t Checksum, uint8_t Method, const rtl::String& CompressID,
                                 int32_t LockFlag) {
    ExpandChecked(dest, source, Sourcesize, Destsize, Checksum, Method, CompressID, LockFlag, nullptr);
}

void TZRInstCompress::ExpandData(rtl::TStream& dest, rtl::TStream& source, const TEntryHeader& entry,
                                 const rtl::String& CompressID) {
    uint32_t crc = 0;
    const bool hasCrc = GetEntryCrc(entry, crc);
    ExpandChecked(dest, source, entry.CompressedSize, entry.OriginalSize, entry.Checksum, entry.Method, CompressID,
                  entry.LockFlag, hasCrc ? &crc : nullptr);
}

void TZRInstCompress::ExpandChecked(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize,
                                    int32_t Destsize, int32_t Checksum, uint8_t Method,
                                    const rtl::String& CompressID, int32_t LockFlag, const uint32_t* crc) {
    // A locked compressed entry fails at once without a key; stored entries are never XORed, so
    // they pass this test.
    if (Method != kMethodStored && LockFlag > 0 && key_ == 0) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    // No expansion gives a negative count of bytes, and a stored entry's
    // stored bytes are its expanded bytes: nothing to read for either.
    if (Destsize < 0 || (Method == kMethodStored && Sourcesize != Destsize)) RaiseBadEntry(LockFlag);
    TExpandedEntry written;
    // The start tick is kept in elapsedTime_, and the difference below is taken in unsigned
    // arithmetic.
    elapsedTime_ = static_cast<int32_t>(rtl::TickCount());
    switch (Method) {
        case kMethodStored: {
            // Tested like the others: a damaged stored installer must not start.
            CheckingWriter checked(dest, Destsize, LockFlag);
            if (Sourcesize > 0) checked.CopyFrom(source, Sourcesize);
            written = checked.Written();
            break;
        }
        case kMethodRLE:
        case kMethodLZH:
        case kMethodLH5: {
            uint32_t sum = 0;
            // Only kLockWithXor XORs the data, but any positive flag makes a bad table read as a
            // wrong key. With LockFlag 1 the data is plain, yet damage raises EInvalidKey.
            RunChannel(dest, source, Sourcesize, Destsize, Method, sum, true, LockFlag == kLockWithXor, LockFlag > 0,
                       &written);
            break;
        }
        case kMethodCustom:
            // Without a handler nothing is written, so the check below fails unless Destsize is 0.
            if (onExpand_) {
                // Set before the call so that the handler can read ExpandingLockFlag and undo the
                // XOR itself.
                expandingLockFlag_ = LockFlag;
                CheckingWriter checked(dest, Destsize, LockFlag);
                int32_t handlerSum = 0;
                onExpand_(checked, source, Sourcesize, Destsize, CompressID, handlerSum);
                written = checked.Written();
                // The handler's own sum replaces the writer's tally; the size and CRC still come
                // from the writer.
                written.Sum = static_cast<uint32_t>(handlerSum);
            }
            break;
        // Unknown method numbers write nothing, and the check below decides the outcome.
        default:
            break;
    }
    elapsedTime_ = static_cast<int32_t>(rtl::TickCount() - static_cast<uint32_t>(elapsedTime_));
    // Exactly Destsize bytes, and the CRC where the header has one; then the
    // byte sum, plain or with the key added for a locked entry.
    const bool intact = written.Size == Destsize && (crc == nullptr || written.Crc == *crc);
    const auto expected = static_cast<uint32_t>(Checksum);
    if (intact && written.Sum == expected) return;
    // A locked entry stores the key plus the sum, added in uint32 so it wraps: with key 5 and sum
    // 0xFFFFFFFE the expected value is 3.
    if (intact && LockFlag > 0 && static_cast<uint32_t>(key_) + written.Sum == expected) return;
    RaiseBadEntry(LockFlag);
}

}  // namespace instcompress

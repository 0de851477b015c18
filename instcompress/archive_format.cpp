/*
 * Converts archive headers and entry headers to and from their fixed little-endian byte layouts.
 * It also keeps a CRC in an entry header's reserved bytes and checks an entry's sizes against what
 * is left of the archive total.
 */
#include "archive_format.h"

#include <cstring>

#include "rtl/byte_order.h"

namespace instcompress {

// Archive header layout: 5 signature bytes, 3 method-ID bytes, TotalSize at 8, the type byte at
// 12, Reserved at 13 and LockFlag at 17, so the fields end at byte 21.
void EncodeArchiveHeader(const TArchiveHeader& h, uint8_t b[kArchiveHeaderSize]) {
    std::memcpy(b, h.Signature, 5);
    std::memcpy(b + 5, h.MethodID, 3);
    rtl::StoreLE32(b + 8, static_cast<uint32_t>(h.TotalSize));
    b[12] = h.ArchiveType;
    rtl::StoreLE32(b + 13, static_cast<uint32_t>(h.Reserved));
    rtl::StoreLE32(b + 17, static_cast<uint32_t>(h.LockFlag));
}

TArchiveHeader DecodeArchiveHeader(const uint8_t b[kArchiveHeaderSize]) {
    TArchiveHeader h;
    std::memcpy(h.Signature, b, 5);
    std::memcpy(h.MethodID, b + 5, 3);
    // Each stored word is reinterpreted as signed. A stored value above 0x7FFFFFFF comes back
    // negative.
    h.TotalSize = static_cast<int32_t>(rtl::LoadLE32(b + 8));
    h.ArchiveType = b[12];
    h.Reserved = static_cast<int32_t>(rtl::LoadLE32(b + 13));
    h.LockFlag = static_cast<int32_t>(rtl::LoadLE32(b + 17));
    return h;
}

// Entry header layout: NameLength as 16 bits, 6 reserved bytes at 2, OriginalSize at 8,
// CompressedSize at 12, Method at 16, Checksum at 17 and LockFlag at 21.
void EncodeEntryHeader(const TEntryHeader& h, uint8_t b[kEntryHeaderSize]) {
    rtl::StoreLE16(b, static_cast<uint16_t>(h.NameLength));
    std::memcpy(b + 2, h.Reserved, 6);
    rtl::StoreLE32(b + 8, static_cast<uint32_t>(h.OriginalSize));
    rtl::StoreLE32(b + 12, static_cast<uint32_t>(h.CompressedSize));
    b[16] = h.Method;
    rtl::StoreLE32(b + 17, static_cast<uint32_t>(h.Checksum));
    rtl::StoreLE32(b + 21, static_cast<uint32_t>(h.LockFlag));
}

// The reserved bytes hold a two-byte marker followed by the CRC as little-endian 32 bits.
void SetEntryCrc(TEntryHeader& header, uint32_t crc) {
    header.Reserved[0] = kEntryCrcMarker[0];
    header.Reserved[1] = kEntryCrcMarker[1];
    rtl::StoreLE32(header.Reserved + 2, crc);
}

bool GetEntryCrc(const TEntryHeader& header, uint32_t& crc) {
    // Without the marker the entry has no CRC, and crc is left untouched.
    if (header.Reserved[0] != kEntryCrcMarker[0] || header.Reserved[1] != kEntryCrcMarker[1]) return false;
    crc = rtl::LoadLE32(header.Reserved + 2);
    return true;
}

bool EntrySizesFit(const TEntryHeader& header, int64_t visited, int32_t totalSize) {
    if (header.OriginalSize < 0 || header.CompressedSize < 0) return false;
    // The subtraction is done in 64 bits. Example: with a total of 100 and 60 already visited, an
    // OriginalSize of 40 fits and 41 does not.
    return header.OriginalSize <= static_cast<int64_t>(totalSize) - visited;
}

TEntryHeader DecodeEntryHeader(const uint8_t b[kEntryHeaderSize]) {
    TEntryHeader h;
    h.NameLength = static_cast<int16_t>(rtl::LoadLE16(b));
    std::memcpy(h.Reserved, b + 2, 6);
    h.OriginalSize = static_cast<int32_t>(rtl::LoadLE32(b + 8));
    h.CompressedSize = static_cast<int32_t>(rtl::LoadLE32(b + 12));
    h.Method = b[16];
    h.Checksum = static_cast<int32_t>(rtl::LoadLE32(b + 17));
    h.LockFlag = static_cast<int32_t>(rtl::LoadLE32(b + 21));
    return h;
}

}  // namespace instcompress

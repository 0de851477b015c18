// The archive's byte layout: the 21-byte archive header, the 25-byte entry
// header and the method table. Shared by the reader and the writer.
#pragma once

#include <cstdint>

namespace instcompress {

constexpr int kArchiveHeaderSize = 21;
constexpr int kEntryHeaderSize = 25;
constexpr uint8_t kArchiveSignature[5] = {'Z', 'R', 'I', 'A', 0x1A};
constexpr uint8_t kArchiveTypeMulti = 1;  // caMulti, the only type there is
constexpr int32_t kLockWithXor = 2;       // LockFlag value that also XORs the data

enum Method : uint8_t { kMethodStored = 0, kMethodRLE = 1, kMethodLZH = 2, kMethodCustom = 3, kMethodLH5 = 4 };
constexpr int kMethodCount = 5;
constexpr char kMethodIDs[kMethodCount][4] = {"NON", "RLE", "LZH", "CUS", "LH5"};

struct TArchiveHeader {
    uint8_t Signature[5] = {};
    char MethodID[3] = {};
    int32_t TotalSize = 0;
    uint8_t ArchiveType = 0;
    int32_t Reserved = 0;
    int32_t LockFlag = 0;
};

struct TEntryHeader {
    int16_t NameLength = 0;
    uint8_t Reserved[6] = {};
    int32_t OriginalSize = 0;
    int32_t CompressedSize = 0;
    uint8_t Method = 0;
    int32_t Checksum = 0;
    int32_t LockFlag = 0;
};

// The CRC-32 of an entry's expanded data, in the entry header's six reserved
// bytes (which older readers ignore): two marker bytes, a byte and its
// complement, so that no fill of equal bytes (zeros, spaces) reads as one,
// then the CRC, little-endian. Without the marker the entry has no CRC.
constexpr uint8_t kEntryCrcMarker[2] = {0x43, 0xBC};
void SetEntryCrc(TEntryHeader& header, uint32_t crc);
// True, with the CRC, when the header carries one.
bool GetEntryCrc(const TEntryHeader& header, uint32_t& crc);

// Whether an entry the walk meets can be read: neither size is negative and
// its expanded size fits in what is left of TotalSize after `visited` bytes,
// so that no archive makes a reader produce more than TotalSize in all.
bool EntrySizesFit(const TEntryHeader& header, int64_t visited, int32_t totalSize);

void EncodeArchiveHeader(const TArchiveHeader& header, uint8_t bytes[kArchiveHeaderSize]);
TArchiveHeader DecodeArchiveHeader(const uint8_t bytes[kArchiveHeaderSize]);
void EncodeEntryHeader(const TEntryHeader& header, uint8_t bytes[kEntryHeaderSize]);
TEntryHeader DecodeEntryHeader(const uint8_t bytes[kEntryHeaderSize]);

}  // namespace instcompress

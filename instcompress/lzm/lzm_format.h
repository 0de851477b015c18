// The stored data of an LZM entry: a 6-byte header, then the LZMA stream.
//
//   offset 0  1 byte   format version, 1
//   offset 1  1 byte   LZMA literal/position settings: (pb * 5 + lp) * 9 + lc
//   offset 2  4 bytes  dictionary size, little-endian
//   offset 6  ...      LZMA range-coded stream without end marker; it
//                      decodes to exactly the entry's OriginalSize bytes
//
// Bytes 1 to 5 are the LZMA SDK's property bytes as they are. A locked entry
// (LockFlag 2) has all its stored bytes, this header included, XORed with the
// key as the built-in methods' are. An empty entry has no stored bytes.
#pragma once

#include <cstdint>

namespace instcompress::lzm {

constexpr int32_t kHeaderSize = 6;
constexpr uint8_t kFormatVersion = 1;
constexpr int kPropertiesSize = 5;

// What a reader accepts: the largest dictionary a level writes (more would
// let a hostile header claim memory), and lc + lp of at most 4, as LZMA2
// has it, so that the coder's tables stay near 28 KiB.
constexpr uint32_t kLargestDictionary = 64u << 20;
constexpr unsigned kLargestLiteralBits = 4;

struct Header {
    uint8_t Properties[kPropertiesSize] = {};
};

void EncodeHeader(const Header& header, uint8_t bytes[kHeaderSize]);
// False when the version is unknown or the properties are beyond what a
// reader accepts.
bool DecodeHeader(const uint8_t bytes[kHeaderSize], Header& header);
uint32_t DictionarySize(const Header& header);

}  // namespace instcompress::lzm

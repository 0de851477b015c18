/*
 * Builds .ico files in memory from generated images: BitmapIconImage and PngIconImage each return
 * a FixtureImage with its directory size byte and its image bytes, and IcoFile lays a list of them
 * out behind a directory. The pixels are Noise drawn from the given seed.
 */
#include "icon_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace zrtest {

namespace {

// Little-endian writers, as the .ico and bitmap fields need; Put32 writes the low half first.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutBE32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG chunk is the length of the data alone, then type and data, then a CRC over type and data
// but not the length, which is why the two are joined in typed first.
void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBE32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, static_cast<uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A directory entry has one byte per side, so 256 is written as 0.
uint8_t EntrySize(uint32_t size) { return static_cast<uint8_t>(size == 256 ? 0 : size); }

}  // namespace

// The 40-byte header states the height doubled because the image holds both colour rows and mask
// rows; the six fields after the bit count stay zero.
FixtureImage BitmapIconImage(uint32_t size, uint32_t seed) {
    Bytes out;
    Put32(out, 40);
    Put32(out, size);
    Put32(out, 2 * size);  // colour rows and mask rows
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    Bytes pixels = Noise(size * size * 4, seed);
    out.insert(out.end(), pixels.begin(), pixels.end());
    // Each mask row has one bit per pixel padded to 4 bytes: size 48 gives (48+31)/32*4 = 8 bytes
    // a row, 384 in all.
    out.resize(out.size() + size * ((size + 31) / 32 * 4), 0);  // an all-visible mask
    return {EntrySize(size), EntrySize(size), out};
}

FixtureImage PngIconImage(uint32_t size, uint32_t seed) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBE32(header, size);
    PutBE32(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PngChunk(out, "IHDR", header);
    Bytes rows;
    Bytes pixels = Noise(size * size * 4, seed);
    for (uint32_t y = 0; y < size; ++y) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), pixels.begin() + y * size * 4, pixels.begin() + (y + 1) * size * 4);
    }
    // compressBound sizes the buffer for the worst case; compress writes the real length back into
    // packedSize and the buffer is cut to it.
    uLongf packedSize = ::compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packedSize);
    if (::compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size())) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packedSize);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return {EntrySize(size), EntrySize(size), out};
}

Bytes IcoFile(const std::vector<FixtureImage>& images) {
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(images.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image, so two
    // images put it at 38; the running offset keeps each entry pointing at its own data.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (const FixtureImage& image : images) {
        out.insert(out.end(), {image.width, image.height, 0, 0});
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(image.data.size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(image.data.size());
    }
    for (const FixtureImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
    return out;
}

}  // namespace zrtest

/*
 * Builds the same icon images as the icon fixture, and a small portable executable in memory.
 * FixtureProgram writes the headers, a .text section of Noise bytes, a .rsrc section holding an
 * empty root table and, when asked, a .reloc section with one relocation block.
 * FixtureOptionalHeader, FixtureDirectories and FixtureSectionTable give where its headers sit for
 * the narrow or wide form, so tests can find the fields they read.
 */
#include "launcher_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace zrtest {

namespace {

// The same little-endian writers and PNG chunk builder as the icon fixture.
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

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBE32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, static_cast<uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

uint8_t EntrySize(uint32_t size) { return static_cast<uint8_t>(size == 256 ? 0 : size); }

// Store32 and Store16 overwrite little-endian fields in a buffer already sized; at() throws if a
// field would run past its end.
void Store32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}
void Store16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// Offset of the PE signature, which the DOS header field at 0x3C points to.
constexpr size_t kPe = 0x80;

}  // namespace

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

// The optional header follows the 4-byte signature and the 20-byte file header.
size_t FixtureOptionalHeader() { return kPe + 24; }
// Data directories start 96 bytes into a PE32 optional header and 112 into PE32+; sixteen 8-byte
// entries end it at 224 or 240, where the section table begins, the same size stored at kPe + 20.
size_t FixtureDirectories(bool wide) { return FixtureOptionalHeader() + (wide ? 112 : 96); }
size_t FixtureSectionTable(bool wide) { return FixtureOptionalHeader() + (wide ? 240 : 224); }

Bytes FixtureProgram(FixtureProgramForm o) {
    // Headers take 0x400 bytes and each section 0x200 of raw data, so two sections end the file at
    // 0x800 and three at 0xA00.
    const uint32_t sections = o.withRelocations ? 3 : 2;
    Bytes p(o.withRelocations ? 0xA00 : 0x800, 0);
    p[0] = 'M', p[1] = 'Z';
    Store32(p, 0x3C, kPe);
    Store32(p, kPe, 0x00004550);
    Store16(p, kPe + 4, o.wide ? 0x8664 : 0x14C);
    Store16(p, kPe + 6, sections);
    Store16(p, kPe + 20, o.wide ? 240 : 224);
    Store16(p, kPe + 22, 0x0022);
    size_t opt = FixtureOptionalHeader();
    Store16(p, opt, o.wide ? 0x20B : 0x10B);
    Store32(p, opt + 8, 0x400);  // initialized data: .rsrc and .reloc
    // Sections are aligned to 0x1000 in memory and 0x200 in the file; the image size covers the
    // headers' page plus one page per section, 0x3000 or 0x4000.
    Store32(p, opt + 32, 0x1000);
    Store32(p, opt + 36, 0x200);
    Store32(p, opt + 56, o.withRelocations ? 0x4000 : 0x3000);
    Store32(p, opt + 60, 0x400);
    Store32(p, opt + 64, 0x1234ABCD);  // a checksum the rewrite makes wrong
    // Sixteen directory entries; entry 2, the resource directory, points at the 16-byte .rsrc
    // table.
    Store32(p, FixtureDirectories(o.wide) - 4, 16);
    Store32(p, FixtureDirectories(o.wide) + 2 * 8, 0x2000);
    Store32(p, FixtureDirectories(o.wide) + 2 * 8 + 4, 16);
    // Fills one 40-byte section header: name without terminator, virtual size, address, 0x200
    // bytes of raw data and its file offset.
    auto section = [&](uint32_t i, const char* name, uint32_t va, uint32_t raw, uint32_t size) {
        size_t h = FixtureSectionTable(o.wide) + 40 * i;
        std::copy(name, name + std::char_traits<char>::length(name), p.begin() + static_cast<std::ptrdiff_t>(h));
        Store32(p, h + 8, size);
        Store32(p, h + 12, va);
        Store32(p, h + 16, 0x200);
        Store32(p, h + 20, raw);
    };
    section(0, ".text", 0x1000, 0x400, 0x200);
    section(1, ".rsrc", 0x2000, 0x600, 16);  // an empty root table
    Bytes code = zrtest::Noise(0x200, 7);
    std::copy(code.begin(), code.end(), p.begin() + 0x400);
    if (o.withRelocations) {
        section(2, ".reloc", 0x3000, 0x800, kFixtureRelocations);
        // Entry 5, the base relocation directory, points at the .reloc section.
        Store32(p, FixtureDirectories(o.wide) + 5 * 8, 0x3000);
        Store32(p, FixtureDirectories(o.wide) + 5 * 8 + 4, kFixtureRelocations);
        // An 8-byte block header of page and block size, then two 2-byte entries: 8 + 2*2 = 12.
        Bytes block = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x10, 0xA0, 0x20, 0xA0};  // page 0x1000, two fixups
        std::copy(block.begin(), block.end(), p.begin() + 0x800);
    }
    return p;
}

}  // namespace zrtest

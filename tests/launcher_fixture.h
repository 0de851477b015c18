// What zrpack's launcher details are tested with, made in memory: .ico
// files of bitmap and PNG images, and a small Windows program in a
// launcher's layout.
#pragma once

#include <cstdint>
#include <vector>

#include "test_support.h"

namespace zrtest {

struct FixtureImage {
    uint8_t width;   // as the directory entry states it (0 for 256)
    uint8_t height;
    Bytes data;
};

// A 32-bit bitmap image of size pixels square: header, colour rows, mask rows.
FixtureImage BitmapIconImage(uint32_t size, uint32_t seed);
// A real PNG image (stored deflate blocks through zlib) of size pixels square.
FixtureImage PngIconImage(uint32_t size, uint32_t seed);
// An .ico file of these images, laid out one after the other.
Bytes IcoFile(const std::vector<FixtureImage>& images);

// A program in a launcher's layout: headers, .text at file offset 0x400,
// an empty .rsrc at 0x600 (address 0x2000) and, unless withRelocations is
// false, .reloc at 0x800 (address 0x3000) with kFixtureRelocations bytes.
// File alignment 0x200, section alignment 0x1000; 64- or 32-bit form.
struct FixtureProgramForm {
    bool wide = true;
    bool withRelocations = true;
};
constexpr uint32_t kFixtureRelocations = 12;
Bytes FixtureProgram(FixtureProgramForm form = {});
// Where its optional header, data directories and section table begin.
size_t FixtureOptionalHeader();
size_t FixtureDirectories(bool wide);
size_t FixtureSectionTable(bool wide);

}  // namespace zrtest

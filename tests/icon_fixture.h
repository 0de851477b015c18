// Icons made in memory for the tests of zrpack's icon handling: .ico files
// of bitmap and PNG images, whole or with their faults.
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

}  // namespace zrtest

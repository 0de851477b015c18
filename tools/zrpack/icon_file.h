// An .ico file, read and checked before its images go into a launcher: the
// directory, every entry's size and place, and each image as a PNG or a
// device-independent bitmap of the size its entry states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrpack {

// One image of an icon with the fields of its directory entry.
struct IconImage {
    uint8_t width = 0;   // 0 stands for 256
    uint8_t height = 0;  // 0 stands for 256
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> data;
};

// The images of an .ico file; raises a Failure naming path and what is
// wrong when the file is not a whole, well-formed icon.
std::vector<IconImage> ReadIconFile(const std::vector<uint8_t>& file, const std::string& path);

// The group-icon resource that lists images whose icon resources are
// numbered firstId, firstId + 1, ...
std::vector<uint8_t> GroupIconResource(const std::vector<IconImage>& images, uint16_t firstId);

}  // namespace zrpack

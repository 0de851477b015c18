/*
 * Parses and checks an .ico file and builds the group-icon resource that lists its images.
 * ReadImages reads the 6-byte directory and its 16-byte entries and copies each image's bytes. It
 * rejects empty, out-of-file or overlapping images, then checks each image as a PNG or a bitmap.
 * ReadIconFile rethrows any BadIcon as a Failure naming the path. GroupIconResource writes the
 * same fields into 14-byte entries, with a resource number where the file had an offset.
 */
#include "icon_file.h"

#include <algorithm>

#include "failure.h"
#include "rtl/byte_order.h"

namespace zrpack {

namespace {

constexpr size_t kIconDirectorySize = 6;
constexpr size_t kIconEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr uint16_t kIconType = 1;

// Only this file raises BadIcon, so ReadIconFile catches just these to add the path.
struct BadIcon : Failure {
    using Failure::Failure;
};

uint32_t LoadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// An entry's byte of 0 means 256 pixels, so 0 gives 256 and 48 gives 48.
uint32_t Pixels(uint8_t entrySize) { return entrySize == 0 ? 256u : entrySize; }

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kPngEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

bool IsPng(const std::vector<uint8_t>& image) {
    return image.size() >= sizeof kPngSignature && std::equal(kPngSignature, kPngSignature + 8, image.begin());
}

// A PNG: its header chunk first, of the entry's size, and its end chunk last.
void CheckPng(const std::vector<uint8_t>& image, const IconImage& entry) {
    // 8 + 8 + 13 + 4 = 33 bytes; the IHDR chunk must follow the signature directly, with its width
    // at byte 16 and its height at byte 20.
    constexpr size_t kHeaderEnd = 8 + 8 + 13 + 4;  // signature, chunk length and type, IHDR, CRC
    if (image.size() < kHeaderEnd + sizeof kPngEnd) throw BadIcon("a PNG image is cut short");
    if (LoadBE32(&image[8]) != 13 || !std::equal(image.begin() + 12, image.begin() + 16, "IHDR"))
        throw BadIcon("a PNG image does not start with its header");
    if (LoadBE32(&image[16]) != Pixels(entry.width) || LoadBE32(&image[20]) != Pixels(entry.height))
        throw BadIcon("a PNG image's size differs from its directory entry");
    if (!std::equal(kPngEnd, kPngEnd + sizeof kPngEnd, image.end() - sizeof kPngEnd))
        throw BadIcon("a PNG image does not end with its end chunk");
}

// A bitmap: its header, then the colour table, the colour rows and the mask
// rows, all within the image; its height counts both sets of rows.
void CheckBitmap(const std::vector<uint8_t>& image, const IconImage& entry) {
    constexpr uint32_t kInfoHeaderSize = 40;
    if (image.size() < kInfoHeaderSize) throw BadIcon("a bitmap image is cut short");
    uint32_t headerSize = rtl::LoadLE32(&image[0]);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        throw BadIcon("an image is neither a PNG nor a bitmap");
    uint32_t width = rtl::LoadLE32(&image[4]), height = rtl::LoadLE32(&image[8]);
    uint16_t planes = rtl::LoadLE16(&image[12]), bitCount = rtl::LoadLE16(&image[14]);
    uint32_t compression = rtl::LoadLE32(&image[16]), colorsUsed = rtl::LoadLE32(&image[32]);
    // The height covers the colour rows and the mask rows, so a 32-pixel entry needs a height of
    // 64.
    if (width != Pixels(entry.width) || height != 2 * Pixels(entry.height))
        throw BadIcon("a bitmap image's size differs from its directory entry");
    if (planes != 1 || compression != 0) throw BadIcon("a bitmap image of an unknown form");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        throw BadIcon("a bitmap image of an unknown colour depth");
    // With no count given, depths up to 8 bits have a table of 2^bits colours (256 for 8-bit);
    // deeper images have none.
    uint64_t colors = colorsUsed != 0 ? colorsUsed : bitCount <= 8 ? uint64_t{1} << bitCount : 0;
    // Rows are padded to whole 32-bit words: a 32-pixel 24-bit row is (768 + 31) / 32 * 4 = 96
    // bytes, and its mask row is (32 + 31) / 32 * 4 = 4 bytes.
    uint64_t colorRow = (uint64_t{width} * bitCount + 31) / 32 * 4;
    uint64_t maskRow = (uint64_t{width} + 31) / 32 * 4;
    // The sum is taken in 64 bits, so a huge colour count cannot wrap it; for 32x32 at 24 bits, 40
    // + 0 + 32 * (96 + 4) = 3240 bytes.
    uint64_t needed = headerSize + colors * 4 + Pixels(entry.height) * (colorRow + maskRow);
    if (needed > image.size()) throw BadIcon("a bitmap image is cut short");
}

std::vector<IconImage> ReadImages(const std::vector<uint8_t>& file) {
    if (file.size() < kIconDirectorySize) throw BadIcon("the file is cut short");
    if (rtl::LoadLE16(&file[0]) != 0 || rtl::LoadLE16(&file[2]) != kIconType) throw BadIcon("no icon directory");
    size_t count = rtl::LoadLE16(&file[4]);
    if (count == 0) throw BadIcon("the icon holds no image");
    size_t directoryEnd = kIconDirectorySize + count * kIconEntrySize;
    if (directoryEnd > file.size()) throw BadIcon("its directory is cut short");

    std::vector<IconImage> images(count);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // each image's [start, end)
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = &file[kIconDirectorySize + i * kIconEntrySize];
        IconImage& image = images[i];
        image.width = entry[0];
        image.height = entry[1];
        image.colorCount = entry[2];
        image.planes = rtl::LoadLE16(entry + 4);
        image.bitCount = rtl::LoadLE16(entry + 6);
        uint64_t size = rtl::LoadLE32(entry + 8), offset = rtl::LoadLE32(entry + 12);
        if (size == 0) throw BadIcon("an image is empty");
        if (offset < directoryEnd) throw BadIcon("an image overlaps the directory");
        // Comparing size with file.size() - offset, once offset is known to lie within the file,
        // avoids forming offset + size past the end.
        if (offset > file.size() || size > file.size() - offset)
            throw BadIcon("an image lies outside the file (its entry claims bytes past the end)");
        ranges.emplace_back(offset, offset + size);
        image.data.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                          file.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    // Sorted by start, each range needs comparing only with the one before it; two images at the
    // same start overlap, since neither is empty.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) throw BadIcon("two images overlap");
    // Images are checked only once the whole directory is sound; one that starts with the PNG
    // signature is checked as a PNG, any other as a bitmap.
    for (const IconImage& image : images) {
        if (IsPng(image.data))
            CheckPng(image.data, image);
        else
            CheckBitmap(image.data, image);
    }
    return images;
}

}  // namespace

std::vector<IconImage> ReadIconFile(const std::vector<uint8_t>& file, const std::string& path) {
    try {
        return ReadImages(file);
    } catch (const BadIcon& e) {
        throw Failure(path + " is not a valid icon file: " + e.Message().c_str());
    }
}

std::vector<uint8_t> GroupIconResource(const std::vector<IconImage>& images, uint16_t firstId) {
    // The buffer starts zeroed, so the reserved word and byte 3 of each entry stay 0.
    std::vector<uint8_t> group(kIconDirectorySize + images.size() * kGroupEntrySize, 0);
    rtl::StoreLE16(&group[2], kIconType);
    rtl::StoreLE16(&group[4], static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        uint8_t* entry = &group[kIconDirectorySize + i * kGroupEntrySize];
        const IconImage& image = images[i];
        entry[0] = image.width;
        entry[1] = image.height;
        entry[2] = image.colorCount;
        rtl::StoreLE16(entry + 4, image.planes);
        rtl::StoreLE16(entry + 6, image.bitCount);
        rtl::StoreLE32(entry + 8, static_cast<uint32_t>(image.data.size()));
        // Image i gets resource number firstId + i, in the order the images were read.
        rtl::StoreLE16(entry + 12, static_cast<uint16_t>(firstId + i));
    }
    return group;
}

}  // namespace zrpack

// The resources of a Windows program file: read from its resource section
// and written back as a new one. The writer handles the layout a launcher
// has: the resource section last in the file, or followed only by the base
// relocations, which move behind it; nothing follows the sections. The
// headers that depend on the section are fixed: its directory entry, the
// section sizes and the image size; the checksum is cleared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"

namespace zrpack::pe {

// A resource type, name or language key: a number, or a name in UTF-16.
struct ResourceKey {
    uint16_t number = 0;
    std::u16string name;  // used when not empty

    bool IsName() const { return !name.empty(); }
    bool operator==(const ResourceKey&) const = default;
};

// Numbered types used here.
constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypeManifest = 24;

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

// The program's resources in the order of its resource directory. Raises a
// Failure saying what is wrong when the file is no PE program with a
// well-formed resource section.
std::vector<Resource> ReadResources(const std::vector<uint8_t>& program);

// The bytes a resource section of these resources takes. Their data is laid
// out in the order given, each piece at a multiple of 8, so the last one
// given ends the section.
uint64_t ResourceSectionSize(const std::vector<Resource>& resources);

// The most bytes a resource section of program may take for the file to end
// at or before fileLimit (0 when not even an empty one fits).
uint64_t ResourceSectionCapacity(const std::vector<uint8_t>& program, uint64_t fileLimit);

// program with its resource section replaced by one of these resources.
// Raises a Failure when program's layout is not the one above, when
// it is signed (the signature would no longer match), or when two resources
// share type, name and language.
std::vector<uint8_t> WriteResources(const std::vector<uint8_t>& program, const std::vector<Resource>& resources);

}  // namespace zrpack::pe

// zrpack's readers of what an installer author hands it for the launcher,
// over arbitrary bytes: an .ico file (first byte odd), or a launcher program
// whose resources are read, written back and read again (first byte even).
// Refusals are zrpack::Failures; anything else escaping, a crash, a sanitizer
// report or a rewrite that reads back otherwise is a finding.
#include <vector>

#include "failure.h"
#include "fuzz_support.h"
#include "icon_file.h"
#include "pe_resources.h"

namespace {

bool Same(const std::vector<zrpack::pe::Resource>& a, const std::vector<zrpack::pe::Resource>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].type == b[i].type && a[i].name == b[i].name && a[i].language == b[i].language &&
              a[i].codePage == b[i].codePage && a[i].data == b[i].data))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        try {
            std::vector<zrpack::IconImage> images = zrpack::ReadIconFile(bytes, "icon");
            zrpack::GroupIconResource(images, 1);
        } catch (const zrpack::Failure&) {
        }
        return 0;
    }
    std::vector<zrpack::pe::Resource> resources;
    try {
        resources = zrpack::pe::ReadResources(bytes);
    } catch (const zrpack::Failure&) {
        return 0;
    }
    std::vector<uint8_t> written;
    try {
        written = zrpack::pe::WriteResources(bytes, resources);
    } catch (const zrpack::Failure&) {
        return 0;  // a layout it does not rewrite, or two resources of one key
    }
    // Read back, they come in the writer's order; written again, they must
    // come back unchanged.
    std::vector<zrpack::pe::Resource> once = zrpack::pe::ReadResources(written);
    zrfuzz::Check(once.size() == resources.size(), "the rewrite keeps every resource");
    zrfuzz::Check(Same(zrpack::pe::ReadResources(zrpack::pe::WriteResources(written, once)), once),
                  "a second rewrite reads back as the first");
    return 0;
}

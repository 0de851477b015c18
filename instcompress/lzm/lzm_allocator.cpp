#include <cstdlib>
#include <cstring>

#include "lzm/lzm_memory.h"
#include "lzm/lzm_sdk.h"

namespace instcompress::lzm {

namespace {

// Each block starts with its size, so that free can count it; the prefix
// keeps the alignment malloc gives.
constexpr size_t kPrefix = alignof(std::max_align_t);

thread_local size_t heldBytes = 0;
thread_local size_t peakBytes = 0;

void* Allocate(void*, size_t size) {
    if (size > static_cast<size_t>(-1) - kPrefix) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (!block) return nullptr;  // the coder reports SZ_ERROR_MEM
    std::memcpy(block, &size, sizeof size);
    heldBytes += size;
    if (heldBytes > peakBytes) peakBytes = heldBytes;
    return block + kPrefix;
}

void Free(void*, void* address) {
    if (!address) return;
    auto* block = static_cast<unsigned char*>(address) - kPrefix;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    heldBytes -= size;
    std::free(block);
}

}  // namespace

ISzAlloc SdkAllocator = {Allocate, Free};

size_t SdkPeakBytes() { return peakBytes; }
void ResetSdkPeakBytes() { peakBytes = heldBytes; }

}  // namespace instcompress::lzm

/*
 * Replaces the C allocation functions with wrappers that forward to glibc's internal entry points.
 * While counting is on, each returned block's usable size is added to a live total, raising the
 * peak and the allocation count, and subtracted again on free. StartHeapCount zeroes the totals
 * and turns counting on; StopHeapCount turns it off and returns the figures. All state is plain
 * file-level variables with no locking.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <cerrno>

// glibc's own allocator entry points, which the replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace zrbench {

namespace {

bool counting = false;
int64_t liveBytes = 0;
HeapFigures figures;

void AddLive(void* block) {
    liveBytes += static_cast<int64_t>(malloc_usable_size(block));
    if (liveBytes > figures.peakBytes) figures.peakBytes = liveBytes;
}

void Counted(void* block) {
    // A null result is a failed allocation and counts nothing.
    if (!counting || !block) return;
    AddLive(block);
    ++figures.allocations;
}

// A block from before the measurement lowers the live total below its start;
// the peak stays measured from the start.
void Uncounted(void* block) {
    if (counting && block) liveBytes -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

void StartHeapCount() {
    liveBytes = 0;
    figures = HeapFigures{};
    counting = true;
}

HeapFigures StopHeapCount() {
    counting = false;
    return figures;
}

}  // namespace zrbench

using zrbench::AddLive;
using zrbench::Counted;
using zrbench::Uncounted;
using zrbench::counting;

extern "C" {

void* malloc(size_t size) noexcept {
    void* block = __libc_malloc(size);
    Counted(block);
    return block;
}

void* calloc(size_t count, size_t size) noexcept {
    void* block = __libc_calloc(count, size);
    Counted(block);
    return block;
}

void* realloc(void* block, size_t size) noexcept {
    // The old block's size is read before the call, since after a move the pointer no longer names
    // a live block.
    Uncounted(block);
    void* moved = __libc_realloc(block, size);
    if (moved) {
        Counted(moved);
    } else if (counting && block && size != 0) {
        AddLive(block);  // failed: the old block stays as it was
    }
    return moved;
}

void free(void* block) noexcept {
    Uncounted(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) noexcept {
    void* block = __libc_memalign(alignment, size);
    Counted(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    // An alignment below the pointer size or not a power of two returns EINVAL before anything is
    // allocated: on a 64-bit build 24 fails and 16 passes.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}

}  // extern "C"

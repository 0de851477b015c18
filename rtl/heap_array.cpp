/*
 * Holds the malloc wrapper that raises out of memory instead of returning null.
 */
#include "heap_array.h"

#include "raise.h"

namespace rtl {

void* AllocateOrRaise(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) RaiseOutOfMemory();
    return p;
}

}  // namespace rtl

#include "heap_array.h"

#include <new>

namespace rtl {

void* AllocateOrRaise(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace rtl

// Work arrays of plain integers on the heap, behind pointers that are null
// whenever nothing is allocated. malloc rather than new[]: array new drags
// runtime support into the size-bounded launcher.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace rtl {

// malloc that raises std::bad_alloc instead of returning null; one copy of
// the raise for every caller.
void* AllocateOrRaise(size_t bytes);

// The contents stay undefined until written.
template <class T>
void AllocateArray(T*& array, size_t entries) {
    static_assert(std::is_trivial_v<T>);
    array = static_cast<T*>(AllocateOrRaise(entries * sizeof(T)));
}

template <class T>
void FreeArray(T*& array) {
    std::free(array);
    array = nullptr;
}

}  // namespace rtl

// Work arrays of plain integers on the heap, behind pointers that are null
// whenever nothing is allocated. malloc rather than new[]: array new drags
// runtime support into the size-bounded launcher.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace rtl {

// malloc that raises an allocation failure instead of returning null; one
// copy of the raise for every caller.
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

// Runs release on every way out of a scope: the one guard for work storage.
// Declare it before the allocations it covers, with a release that frees
// whatever of them exists, so that a failing allocation frees those before it.
template <class Release>
class OnScopeExit {
public:
    explicit OnScopeExit(Release release) : release_(release) {}
    ~OnScopeExit() { release_(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    Release release_;
};

}  // namespace rtl

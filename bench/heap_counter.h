// Counts heap use while a measurement is open. The benchmark program replaces
// malloc, calloc, realloc, free and the aligned allocators (operator new goes
// through malloc), so every heap block of the process passes here. A block
// counts with its usable size, allocator rounding included.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrbench {

struct HeapFigures {
    int64_t peakBytes = 0;  // highest live total above the level at Start
    int64_t allocations = 0;
};

// Measurements do not nest; the program runs on one thread.
void StartHeapCount();
HeapFigures StopHeapCount();

}  // namespace zrbench

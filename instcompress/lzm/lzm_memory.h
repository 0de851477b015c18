// What the LZMA coder holds on the heap, counted per thread: the figure the
// memory tests check.
#pragma once

#include <cstddef>

namespace instcompress::lzm {

// The most the coder held at once on this thread since the last reset.
size_t SdkPeakBytes();
void ResetSdkPeakBytes();

}  // namespace instcompress::lzm

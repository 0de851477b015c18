// The LZMA SDK's coder, as Debian's lzma-dev installs it, and the allocator
// the engine hands it.
#pragma once

#include <cstddef>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace instcompress::lzm {

// malloc and free, with the bytes the coder holds counted on this thread.
extern ISzAlloc SdkAllocator;

}  // namespace instcompress::lzm

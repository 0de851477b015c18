// RLE expansion of arbitrary streams by the engine and by the reference:
// the same bytes and the same error on any input.
#include "differential.h"
#include "instcompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zrfuzz::ExpandBothWays(instcompress::kMethodRLE, data, size);
}

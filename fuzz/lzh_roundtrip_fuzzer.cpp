// LZH encoder round trip: arbitrary bytes, keyed or not, compress and expand
// back to the same bytes and checksums.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zrfuzz::RoundTrip(instcompress::kMethodLZH, data, size);
}

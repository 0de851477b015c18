// What the fuzz targets share: a destination stream with a size cap, codec
// runs through ProcessData, and the check that turns a broken promise into a
// finding.
#pragma once

#include <cstdint>

#include "fuzz_input.h"
#include "instcompress.h"
#include "rtl/stream.h"
#include "test_support.h"

namespace zrfuzz {

// Reports a broken invariant and aborts, so that libFuzzer records the input.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// A memory stream that takes at most cap bytes: a longer write moves nothing,
// so WriteBuffer raises the stream write error, as a full disk would.
class CappedMemoryStream : public rtl::TMemoryStream {
public:
    explicit CappedMemoryStream(int64_t cap) : cap_(cap) {}
    int32_t Write(const void* buffer, int32_t count) override;

private:
    int64_t cap_;
};

using zrtest::ByteSum;
using zrtest::CodecResult;

// Expands one stream through the driver with the input's size, key and
// progress settings. Exceptions pass on to the target.
CodecResult ExpandStream(uint8_t method, const DecoderInput& in);

// The round-trip target of an encoder: compresses the input's plain bytes
// (keyed or not), expands the result and aborts unless the bytes and both
// checksums come back.
int RoundTrip(uint8_t method, const uint8_t* data, size_t size);

}  // namespace zrfuzz

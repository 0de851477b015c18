// The differential fuzz targets: a stream expanded by the engine and by the
// plain reference must give the same bytes, the same checksum and the same
// error, whatever the stream, its size, key or stop request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrfuzz {

int ExpandBothWays(uint8_t method, const uint8_t* data, size_t size);

}  // namespace zrfuzz

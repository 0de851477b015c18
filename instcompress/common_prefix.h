// The match finders' innermost step: how far two strings in a window agree.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace instcompress {

// Length of the common prefix of the strings at a and b, which are known to
// agree before from; at most limit, and no byte at or past limit is read.
// Compares eight bytes at a time in either byte order.
inline int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int from, int limit) {
    int n = from;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, sizeof x);
        std::memcpy(&y, b + n, sizeof y);
        if (x != y) {
            // The first differing byte in memory is the lowest of the
            // difference on a little-endian machine, the highest on a big-endian.
            if constexpr (std::endian::native == std::endian::little)
                return n + std::countr_zero(x ^ y) / 8;
            else
                return n + std::countl_zero(x ^ y) / 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace instcompress

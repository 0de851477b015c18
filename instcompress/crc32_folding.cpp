// CRC-32 of whole 16-byte blocks by carry-less multiplication, on x86-64
// processors that have it: several times the speed of zlib's tables, which
// an installer notices when it checks what it expands.
//
// The bytes are taken as a polynomial over GF(2), each byte's lowest bit
// first, as the reflected CRC does; a block loaded little-endian then holds
// the coefficient of x^(127-i) in its bit i. A block that lies T bits
// before the end of a later one contributes its polynomial times x^T. Such
// a block, split into its two halves H (first 8 bytes) and L, is H x^(64+T)
// + L x^T; with x^(T+63) and x^(T-1) reduced modulo the CRC polynomial the
// two products stay below 96 bits, and the carry-less product of two
// reflected 64-bit halves comes out one bit short of 128, which the lower
// exponent makes up. Folding so keeps the CRC's remainder and ends with one
// block, whose remainder the table gives.
#include "crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstring>

namespace instcompress {

namespace {

// x^n modulo the CRC polynomial, bit d the coefficient of x^d.
constexpr uint64_t PowerModPolynomial(unsigned n) {
    constexpr uint64_t kPolynomial = 0x104C11DB7;
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= kPolynomial;
    }
    return r;
}

// A remainder as the reflected half of a block: x^d in bit 63 - d.
constexpr uint64_t Reflected(uint64_t remainder) {
    uint64_t r = 0;
    for (unsigned d = 0; d < 32; ++d) {
        if (remainder & (uint64_t{1} << d)) r |= uint64_t{1} << (63 - d);
    }
    return r;
}

struct FoldFactors {
    uint64_t first;   // for the first half of a block
    uint64_t second;  // for the second half
};

constexpr FoldFactors FactorsFor(unsigned bits) {
    return {Reflected(PowerModPolynomial(bits + 63)), Reflected(PowerModPolynomial(bits - 1))};
}

constexpr unsigned kLanes = 4;
constexpr FoldFactors kAcrossLanes = FactorsFor(128 * kLanes);
constexpr FoldFactors kToNextBlock = FactorsFor(128);

[[gnu::target("pclmul,sse2")]] inline __m128i Factors(const FoldFactors& f) {
    return _mm_set_epi64x(static_cast<long long>(f.second), static_cast<long long>(f.first));
}

// The block moved forward by the factors' distance, added to next.
[[gnu::target("pclmul,sse2")]] inline __m128i Fold(__m128i block, __m128i factors, __m128i next) {
    const __m128i first = _mm_clmulepi64_si128(block, factors, 0x00);
    const __m128i second = _mm_clmulepi64_si128(block, factors, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

[[gnu::target("pclmul,sse2")]] inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool Crc32FoldingAvailable() { return __builtin_cpu_supports("pclmul"); }

[[gnu::target("pclmul,sse2")]] uint32_t Crc32ByFolding(uint32_t crc, const uint8_t* data, size_t blocks) {
    // The register (the complement of crc) is added to the first 32 bits.
    __m128i lane[kLanes];
    for (unsigned i = 0; i < kLanes; ++i) lane[i] = Load(data + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(~crc)));
    data += 16 * kLanes;
    blocks -= kLanes;
    const __m128i acrossLanes = Factors(kAcrossLanes);
    for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
        for (unsigned i = 0; i < kLanes; ++i) lane[i] = Fold(lane[i], acrossLanes, Load(data + 16 * i));
    }
    const __m128i toNext = Factors(kToNextBlock);
    __m128i folded = lane[0];
    for (unsigned i = 1; i < kLanes; ++i) folded = Fold(folded, toNext, lane[i]);
    for (; blocks > 0; --blocks, data += 16) folded = Fold(folded, toNext, Load(data));
    // The last block's remainder, from a register of 0: the table starts
    // from the complement of what it is given.
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), folded);
    return Crc32ByTable(~0u, last, sizeof last);
}

}  // namespace instcompress
#endif

// Joins a launcher program and an archive the way a Setup file carries it:
// the program padded to the payload offset, a 4-byte little-endian length,
// then the archive bytes. The tests use it so as not to depend on the packer.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "../test_support.h"

namespace zrtest {

constexpr size_t kPayloadOffset = 49152;

inline Bytes JoinPayload(const Bytes& program, int32_t length, const Bytes& archive) {
    if (program.size() > kPayloadOffset) throw std::runtime_error("launcher program reaches past the payload offset");
    Bytes joined = program;
    joined.resize(kPayloadOffset, 0);
    auto bits = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) joined.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    joined.insert(joined.end(), archive.begin(), archive.end());
    return joined;
}

inline Bytes JoinPayload(const Bytes& program, const Bytes& archive) {
    return JoinPayload(program, static_cast<int32_t>(archive.size()), archive);
}

}  // namespace zrtest

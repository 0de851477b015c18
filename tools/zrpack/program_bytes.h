// Bounds-checked fields of a program file's bytes, for the checks and the
// rewriting of launcher programs: every field read is first found to lie
// within the bytes, so a damaged or hostile file ends in an error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "failure.h"

namespace zrpack {

// Raised with what is wrong with the program's form.
struct MalformedProgram : Failure {
    using Failure::Failure;
};

class ProgramBytes {
public:
    explicit ProgramBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint64_t Size() const { return bytes_.size(); }
    bool Starts(const char* magic, size_t length) const {
        return bytes_.size() >= length && std::equal(magic, magic + length, bytes_.begin(),
                                                     [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
    }
    void SetBigEndian(bool big) { bigEndian_ = big; }
    // An unsigned field of width bytes at offset; raises what when it does not fit.
    uint64_t Field(uint64_t offset, unsigned width, const char* what) const {
        Require(offset, width, what);
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
            value |= static_cast<uint64_t>(bytes_[static_cast<size_t>(offset + i)]) << shift;
        }
        return value;
    }
    uint32_t Field32(uint64_t offset, const char* what) const {
        return static_cast<uint32_t>(Field(offset, 4, what));
    }
    // Raises what unless the range [offset, offset + length) lies in the bytes.
    void Require(uint64_t offset, uint64_t length, const char* what) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) throw MalformedProgram(what);
    }

private:
    const std::vector<uint8_t>& bytes_;
    bool bigEndian_ = false;
};

}  // namespace zrpack

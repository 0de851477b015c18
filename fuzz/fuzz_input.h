// How the fuzz targets read their parameters from the front of an input, and
// how the seed generator writes them. One layout per kind of target, so that
// both sides agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrfuzz {

using Bytes = std::vector<uint8_t>;

// Any fixed non-zero key: the XOR is a bijection, so its value does not
// change what the decoders can be made to see.
constexpr int32_t kFuzzKey = 0x5A3C96E1;

// Decoder targets: [size lo][size hi][flags] then the stored stream. Bits 2
// to 5 of the flags pick the size's scale: most runs expand at most 4095
// bytes and take well under a millisecond; one in eight goes up to 65535
// (window wraps, model rebuilds, full blocks) and one in sixteen up to 256 KiB.
struct DecoderInput {
    enum Flag : uint8_t { kLocked = 1, kStopAtFirstChunk = 2 };
    int32_t destSize = 0;
    bool locked = false;  // stream XORed with kFuzzKey
    bool stopAtFirstChunk = false;  // progress handler asks to stop
    const uint8_t* stream = nullptr;
    size_t streamSize = 0;
};
constexpr size_t kDecoderPrefix = 3;
bool ParseDecoderInput(const uint8_t* data, size_t size, DecoderInput& in);
// flags: the Flag bits; the scale bits are chosen to fit size.
Bytes MakeDecoderInput(int32_t size, uint8_t flags, const Bytes& stream);

// Round-trip targets: [flags] then the plain bytes, repeated up to 8 times
// (bits 1 to 3 of the flags; 32 KiB at most) so that short inputs still reach
// the window slides. Bit 0: compress with a key.
struct RoundTripInput {
    bool keyed = false;
    Bytes plain;
};
bool ParseRoundTripInput(const uint8_t* data, size_t size, RoundTripInput& in);
Bytes MakeRoundTripInput(uint8_t flags, const Bytes& plain);

// Archive walk: [flags] then the archive file's bytes.
struct ArchiveInput {
    enum Flag : uint8_t {
        kKey = 1,              // component Key set
        kExpandHandler = 2,    // OnExpand assigned
        kRecognizeAll = 4,     // OnRecognize accepts every ID
        kStopOnProgress = 8,   // progress handler asks to stop on its second call
        kInstallerName = 16,   // ask for "Installer\ZRInstall.exe" instead of "A"
        kLZM = 32,             // the LZM handlers registered (after the two above)
    };
    uint8_t flags = 0;
    const uint8_t* archive = nullptr;
    size_t archiveSize = 0;
};
bool ParseArchiveInput(const uint8_t* data, size_t size, ArchiveInput& in);
Bytes MakeArchiveInput(uint8_t flags, const Bytes& archive);

}  // namespace zrfuzz

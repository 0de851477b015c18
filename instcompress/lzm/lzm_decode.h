// Expanding an LZM entry's stored data (layout in lzm_format.h), streamed:
// the coder's dictionary and an input chunk are all it holds.
#pragma once

#include <cstdint>

#include "events.h"
#include "rtl/stream.h"

namespace instcompress::lzm {

struct ExpandSettings {
    const uint8_t* KeyBytes = nullptr;  // 4 bytes, least significant first; null: not XORed
    bool LockedEntry = false;           // damage means a wrong key, and is reported so
    TShowProgressEvent Progress;        // as the codec channel calls it; -1 ends the input
};

// Reads at most storedSize bytes from source (all of them when it succeeds)
// and writes expandedSize bytes to dest, never more; returns their byte sum.
// Damaged, cut or overlong data, a read that ends early or a stop request
// raises EBadChecksum, or EInvalidKey for a locked entry, before any byte
// past expandedSize would be written.
uint32_t Expand(rtl::TStream& dest, rtl::TStream& source, int32_t storedSize, int32_t expandedSize,
                const ExpandSettings& settings);

}  // namespace instcompress::lzm

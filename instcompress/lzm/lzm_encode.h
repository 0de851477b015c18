// Packing data into an LZM entry's stored form (layout in lzm_format.h).
#pragma once

#include <cstdint>

#include "events.h"
#include "lzm.h"
#include "rtl/stream.h"

namespace instcompress::lzm {

struct CompressSettings {
    TLZMLevel Level = kLZMDefaultLevel;
    int32_t Key = 0;              // not 0: the stored bytes are XORed with it
    TShowProgressEvent Progress;  // percent of the input read; -1 stops
};

enum class CompressOutcome { Done, TooLarge, Stopped };

struct CompressResult {
    CompressOutcome Outcome = CompressOutcome::Done;
    int32_t StoredSize = 0;  // bytes written to dest
    uint32_t Sum = 0;        // of the bytes read from source
};

// Reads source until it ends (sourceSize is what it is expected to hold: it
// sizes the dictionary and the progress) and writes the stored form to dest.
// Stops with TooLarge before writing more than budget bytes, and with
// Stopped when the progress handler asks; dest then holds a part.
// Exceptions of the streams pass on.
CompressResult Compress(rtl::TStream& dest, rtl::TStream& source, int64_t sourceSize, int32_t budget,
                        const CompressSettings& settings);

}  // namespace instcompress::lzm

// A plain, slow second implementation of the codecs and their byte channel,
// for the differential tests and fuzz targets. It shares no code with the
// engine: only the stream and exception types, so that both can run on the
// same recording streams and raise what the caller compares.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "rtl/stream.h"

namespace zrref {

// The progress event: an empty function is an unassigned handler.
using ProgressHandler = std::function<void(int32_t& percentageDone)>;

struct Settings {
    int32_t key = 0;
    int32_t compressMargin = 0;
    ProgressHandler onShowProgress;
};

// Runs one codec between the streams, as the component's ProcessData does.
void ProcessData(const Settings& settings, rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize,
                 int32_t destSize, uint8_t method, uint32_t& checksum, bool expand, bool locked);

// Expands one entry of method 1, 2 or 4, with the key test, the length,
// CRC and checksum tests and a wrong key reported for a locked entry, as the
// component's ExpandData. No byte past destSize is written. Without crc the
// entry's header has none.
void ExpandData(const Settings& settings, rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize,
                int32_t destSize, int32_t checksum, uint8_t method, int32_t lockFlag,
                std::optional<uint32_t> crc = std::nullopt);

// CRC-32 with the common polynomial, one bit at a time.
uint32_t Crc32(uint32_t crc, uint8_t byte);

}  // namespace zrref

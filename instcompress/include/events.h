// The component's event types: method pointers without a sender.
#pragma once

#include <cstdint>

#include "rtl/delegate.h"
#include "rtl/rtl_string.h"
#include "rtl/stream.h"

namespace instcompress {

// What a file-name check is asked about; no operation of the engine calls it.
enum class TCProcessMode : uint8_t { cpmCompress, cpmExpand };

using TCompressEvent = rtl::Delegate<void(rtl::TStream& dest, rtl::TStream& source, rtl::String& CompressID,
                                          int32_t& Outputsize, int32_t& checksum)>;
using TExpandEvent = rtl::Delegate<void(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize,
                                        int32_t Destsize, const rtl::String& CompressID, int32_t& checksum)>;
using TRecognizeEvent = rtl::Delegate<void(const rtl::String& CompressID, bool& recognized)>;
using TFilenameCheckEvent = rtl::Delegate<void(rtl::String& filepath, TCProcessMode mode)>;
using TShowProgressEvent = rtl::Delegate<void(int32_t& PercentageDone)>;

}  // namespace instcompress

// The component offered as one call, for the launcher.
#pragma once

#include "events.h"
#include "rtl/rtl_string.h"
#include "rtl/stream.h"

namespace instcompress {

// Expands every entry named entryName of the archive into dest with a
// component of its own; exceptions pass on to the caller. Returns how many
// entries had that name.
int32_t ExpandInstaller(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress);
// The same from an archive stream, read from its current position.
int32_t ExpandInstaller(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress);

}  // namespace instcompress

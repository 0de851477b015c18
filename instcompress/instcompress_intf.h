// The component offered as one call, for the launcher.
#pragma once

#include "events.h"
#include "rtl/rtl_string.h"
#include "rtl/stream.h"

namespace instcompress {

// Expands every entry named entryName of the archive into dest with a
// component of its own; exceptions pass on to the caller.
void ExpandInstaller(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName,
                     TShowProgressEvent onShowProgress);

}  // namespace instcompress

#include "instcompress_intf.h"

#include "instcompress.h"

namespace instcompress {

void ExpandInstaller(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName,
                     TShowProgressEvent onShowProgress) {
    TZRInstCompress compress(nullptr);
    compress.SetOnShowProgress(onShowProgress);
    compress.ExpandEntry(archiveFileName, dest, entryName);
}

}  // namespace instcompress

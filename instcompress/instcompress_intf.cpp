#include "instcompress_intf.h"

#include "instcompress.h"

namespace instcompress {

int32_t ExpandInstaller(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress) {
    rtl::TFileStream archive(archiveFileName, rtl::FileMode::OpenReadExclusive);
    return ExpandInstaller(archive, dest, entryName, onShowProgress);
}

int32_t ExpandInstaller(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress) {
    TZRInstCompress compress(nullptr);
    compress.SetOnShowProgress(onShowProgress);
    return compress.ExpandEntry(archive, dest, entryName);
}

}  // namespace instcompress

#include "instcompress_intf.h"

#include "instcompress.h"
#include "lzm.h"

namespace instcompress {

namespace {

// An LZM archive keeps its installer entry in a built-in method, so the
// launcher accepts the header's ID and links no LZMA code; an LZM entry it
// were asked for would expand to nothing and fail its checksum.
struct LZMHeaderAcceptor {
    void Recognize(const rtl::String& id, bool& recognized) { recognized = id == kLZMMethodID; }
};
LZMHeaderAcceptor lzmHeaderAcceptor;

}  // namespace

int32_t ExpandInstaller(const char* archiveFileName, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress) {
    rtl::TFileStream archive(archiveFileName, rtl::FileMode::OpenReadExclusive);
    return ExpandInstaller(archive, dest, entryName, onShowProgress);
}

int32_t ExpandInstaller(rtl::TStream& archive, rtl::TStream& dest, const rtl::String& entryName,
                        TShowProgressEvent onShowProgress) {
    TZRInstCompress compress(nullptr);
    compress.SetOnShowProgress(onShowProgress);
    compress.SetOnRecognize(TRecognizeEvent::Bind<&LZMHeaderAcceptor::Recognize>(&lzmHeaderAcceptor));
    return compress.ExpandEntry(archive, dest, entryName);
}

}  // namespace instcompress

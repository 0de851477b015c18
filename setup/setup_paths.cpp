// The launcher's file names: the data file, the system directory and the
// directory part of a path.
#include <cstring>

#include "setup.h"

namespace setup {

// Builds the launcher's paths from Platform queries: a new data file in the temporary directory,
// the system directory with a trailing separator, and the directory part of a path. The first two
// raise ESetupError when the query fails or gives an empty text.
rtl::String TempDataFileName(Platform& platform) {
    rtl::String directory;
    if (!platform.TempPath(directory) || directory.empty())
        rtl::Raise<ESetupError>("Cannot find the temporary directory");
    rtl::String fileName;
    if (!platform.CreateTempFile(directory, kDataFilePrefix, fileName))
        rtl::Raise<ESetupError>(rtl::String("Cannot create a temporary file in ") + directory);
    return fileName;
}

rtl::String WindowsDirectory(Platform& platform) {
    rtl::String directory;
    if (!platform.WindowsDirectory(directory) || directory.empty())
        rtl::Raise<ESetupError>("Cannot find the Windows directory");
    char separator = platform.DirectoryDelimiters()[0];
    // Only the first of the platform's delimiters is appended, and only when the text does not
    // already end in it.
    if (directory.back() != separator) directory += separator;
    return directory;
}

rtl::String DirectoryPart(const Platform& platform, const rtl::String& path) {
    const char* delimiters = platform.DirectoryDelimiters();
    size_t length = path.size();
    while (length > 0 && !std::strchr(delimiters, path[length - 1])) --length;
    return rtl::String(path.data(), length);
}

}  // namespace setup

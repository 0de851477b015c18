// The target directory of an extraction. Entry paths are resolved one
// component at a time from the directory's own descriptor, refusing every
// symbolic link on the way, so no entry can reach outside it.
#pragma once

#include <string>
#include <vector>

#include "fd_stream.h"

namespace zrpack {

class ExtractRoot {
public:
    // Creates the directory (and its parents) when missing. Raises when it is
    // a symbolic link (links above it are followed).
    explicit ExtractRoot(const std::string& path);

    // The directory that is to hold the file named by the last of
    // components, created as needed. Raises when a component is a file, a
    // symbolic link or cannot be created.
    UniqueFd OpenParent(const std::vector<std::string>& components) const;

private:
    std::string path_;
    UniqueFd root_;
};

}  // namespace zrpack

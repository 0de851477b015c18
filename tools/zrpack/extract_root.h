// The target directory of an extraction. Entry paths are resolved one
// component at a time from the directory itself, refusing every symbolic
// link (on Windows every reparse point: links and junctions) on the way, so
// no entry can reach outside it.
#pragma once

#include <string>
#include <vector>

#include "output_file.h"

namespace zrpack {

class ExtractRoot {
public:
    // Creates the directory (and its parents) when missing. Raises when it is
    // a symbolic link or junction (links above it are followed).
    explicit ExtractRoot(const std::string& path);

    // The directory that is to hold the file named by the last of
    // components, created as needed. Raises when a component is a file, a
    // link or cannot be created.
    WritableDirectory OpenParent(const std::vector<std::string>& components) const;

private:
    std::string path_;
    FileHandle root_;
};

}  // namespace zrpack

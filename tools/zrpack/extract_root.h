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

// A file name (path text, separators as they are) as the file system
// compares names: names with the same key name one file. On Windows that
// folds the case of every letter, "Ä" and "ä" too, with the system's own
// upper-casing of UTF-16; elsewhere names that differ in case are different
// files, and the key folds only what entry names fold, ASCII letters.
std::string FileNameKey(const std::string& name);

}  // namespace zrpack

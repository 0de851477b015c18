// Opening the files zrpack reads. A FIFO or device named where a file is
// expected would block the run for ever (or feed it without end), so files
// are opened without blocking and anything but a regular file is refused
// as it is opened, not only when the sources were collected.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "os.h"

namespace zrpack {

// Whether a symbolic link at the file itself is followed or refused.
enum class LinkPolicy { Follow, Refuse };

// Opens path for reading; raises a Failure naming it when it cannot be
// opened, is not a regular file, or is a link that links refuses.
FileHandle OpenRegularFile(const std::string& path, LinkPolicy links);

// Opens the regular file reached from the directory root through
// components. No directory below root is entered through a symbolic link,
// so a directory swapped for a link after collection cannot lead elsewhere;
// a link at the file itself is followed or refused as links says. shown
// names the file in messages.
FileHandle OpenRegularFileBelow(const std::string& root, const std::vector<std::string>& components, LinkPolicy links,
                                const std::string& shown);

// Raises the Failure "shown: what" for a file that cannot be read.
[[noreturn]] void RaiseFileError(const std::string& shown, const std::string& what);

// "a FIFO", "a directory", ...: what a file that is not wanted is.
std::string FileKind(std::filesystem::file_type type);

}  // namespace zrpack

// Entry names as paths under a target directory. Archives come from anywhere,
// so a name is only ever turned into a path after this check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace instcompress {

// Splits name at "\" and "/" into the components of a relative path. Returns
// false, leaving components empty, when the name could reach outside the
// target directory or cannot be a file name on Windows or POSIX: an empty
// name or component, a leading separator, ".", "..", a component ending in
// "." or " " (Windows drops those), any ":" (drive letters, streams), control
// characters, the characters < > " | ? *, and the names of Windows devices
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9), with or
// without an extension, in any letter case.
bool SplitEntryPath(std::string_view name, std::vector<std::string>& components);

}  // namespace instcompress

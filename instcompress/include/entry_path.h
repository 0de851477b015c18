// Entry names as paths under a target directory. Archives come from anywhere,
// so a name is only ever turned into a path after this check.
#pragma once

#include <cstdint>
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

// The same for a name stored in a Windows code page (the installer passes
// the one its names use, on Windows GetACP()). In the double-byte pages 932,
// 936, 949 and 950 a lead byte and its trail byte are one character, so a
// trail byte 0x5C ("\") is no separator and a trail byte is never taken for
// a forbidden character; a lead byte without a valid trail byte makes the
// name unsafe. Every other code page is read byte by byte, as above.
bool SplitEntryPath(std::string_view name, std::vector<std::string>& components, uint32_t codePage);

// Whether codePage is one of the double-byte pages above.
bool IsDoubleByteCodePage(uint32_t codePage);

// The length in bytes (1 or 2) of the character at name[at] in codePage;
// 0 when a lead byte has no valid trail byte after it.
size_t EntryNameCharLength(std::string_view name, size_t at, uint32_t codePage);

}  // namespace instcompress

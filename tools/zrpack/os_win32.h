// What the Windows files of the system layer share: text in the wide API's
// UTF-16, paths in the form that takes any length, and directories held
// open so that they stay where they are.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "os.h"

namespace zrpack::win32 {

// UTF-8 path text to UTF-16 and back; Wide raises on text that is not UTF-8.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& wide);

// The absolute path with the \\?\ prefix, which no 260-character limit
// applies to (device paths such as \\.\NUL stay as they are), without a
// trailing separator.
std::wstring LongPath(const std::string& path);

inline HANDLE Native(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }
inline FileHandle Own(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? FileHandle() : FileHandle(reinterpret_cast<intptr_t>(handle));
}

// The system's text for an error code.
std::string ErrorText(DWORD code);

// Opens the directory at longPath and holds it: without leave to delete,
// nobody can rename or remove it, or put a junction in its place, while the
// handle is open. With Refuse, the directory must be itself: not a reparse
// point, and its final path (as the system resolves the open handle) its
// parent's plus its own name, which also catches links a file system shows
// as plain directories. Returns no handle unless it is a directory; isLink
// tells whether it was refused as a link.
enum class LinkAtEnd { Follow, Refuse };
FileHandle HoldDirectory(const std::wstring& longPath, LinkAtEnd links, bool* isLink = nullptr);

// Whether attributes with the reparse tag mean a link (symbolic link or
// junction) rather than, say, a cloud file's placeholder.
bool IsLinkReparse(DWORD attributes, DWORD reparseTag);

}  // namespace zrpack::win32

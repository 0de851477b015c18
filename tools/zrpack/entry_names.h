// Entry names and the Windows code page they are stored in. An entry name is
// the bytes of a name in that code page, which is what the launcher and
// every installer compare and create; zrpack turns the path text of the
// system (see os.h) into such bytes and back, once for Windows (the system's
// conversions) and once for POSIX (iconv).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"

namespace zrpack {

// The code page an archive's names are in: --codepage N, else the default
// (the system's ANSI code page on Windows, 1252 elsewhere). Raises
// UsageError for a code page that is not supported.
uint32_t CodePageOption(const Arguments& args);
constexpr const char kCodePageHelp[] =
    "  --codepage N  the Windows code page entry names are stored in: 1250-1258,\n"
    "              874, 932, 936, 949 or 950 (default: the system's ANSI code\n"
    "              page on Windows, 1252 elsewhere)\n";

// The entry name for a name in path text, or nothing when it has no exact
// form in the code page (never a look-alike); and the other way, nothing
// when the bytes are not a name in the code page.
std::optional<std::string> EntryNameOf(const std::string& text, uint32_t codePage);
std::optional<std::string> TextOfEntryName(const std::string& entryName, uint32_t codePage);
// What an entry name must fit, for messages ("the ANSI code page (1252)").
std::string EntryNameCharset(uint32_t codePage);

// An entry name as it may go to a terminal: in the system's text where it
// has a form there, and with every control or hidden character escaped.
std::string ShownEntryName(std::string_view entryName, uint32_t codePage);

namespace os {

// The code page without --codepage.
uint32_t DefaultCodePage();

}  // namespace os

}  // namespace zrpack

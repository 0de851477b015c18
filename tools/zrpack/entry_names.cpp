/*
 * Checks --codepage against the supported Windows code pages and formats entry names for messages
 * and for the terminal.
 */
#include "entry_names.h"

namespace zrpack {

namespace {

bool IsSupportedCodePage(uint32_t codePage) {
    return (codePage >= 1250 && codePage <= 1258) || codePage == 874 || codePage == 932 || codePage == 936 ||
           codePage == 949 || codePage == 950;
}

}  // namespace

uint32_t CodePageOption(const Arguments& args) {
    auto given = args.Value("--codepage");
    if (!given) return os::DefaultCodePage();
    int32_t codePage = ParseInt32(*given, "code page", false);
    // ParseInt32 already refuses values above 2147483647; negatives are refused here.
    if (codePage < 0 || !IsSupportedCodePage(static_cast<uint32_t>(codePage)))
        throw UsageError("unsupported code page " + *given + " (1250-1258, 874, 932, 936, 949 or 950)");
    return static_cast<uint32_t>(codePage);
}

std::string EntryNameCharset(uint32_t codePage) { return "the ANSI code page (" + std::to_string(codePage) + ")"; }

std::string ShownEntryName(std::string_view entryName, uint32_t codePage) {
    std::string name(entryName);
    // A name with no text form falls back to its raw bytes, which Printable then escapes.
    return Printable(TextOfEntryName(name, codePage).value_or(name));
}

}  // namespace zrpack

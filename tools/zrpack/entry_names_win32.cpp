// Entry names on Windows: path text (UTF-8) through UTF-16 into the code
// page with the system's own conversions.
#include "entry_names.h"
#include "failure.h"
#include "os_win32.h"

namespace zrpack {

std::optional<std::string> EntryNameOf(const std::string& text, uint32_t codePage) {
    std::wstring wide;
    try {
        wide = win32::Wide(text);
    } catch (const Failure&) {
        return std::nullopt;
    }
    if (wide.empty()) return std::string();
    // No best fit: "Ω" must not become "O". A code page of UTF-8 (the
    // system's, never --codepage's) takes neither the flag nor the
    // default-character report.
    bool utf8 = codePage == CP_UTF8;
    BOOL usedDefault = FALSE;
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* report = utf8 ? nullptr : &usedDefault;
    int size = static_cast<int>(wide.size());
    int length = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, report);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string name(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, name.data(), length, nullptr, report);
    // Exact only when the bytes read back as the same name.
    auto back = TextOfEntryName(name, codePage);
    if (usedDefault || !back || *back != text) return std::nullopt;
    return name;
}

std::optional<std::string> TextOfEntryName(const std::string& entryName, uint32_t codePage) {
    if (entryName.empty()) return std::string();
    int size = static_cast<int>(entryName.size());
    int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, entryName.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, entryName.data(), size, wide.data(), length);
    return win32::Utf8(wide);
}

namespace os {

uint32_t DefaultCodePage() { return ::GetACP(); }

}  // namespace os

}  // namespace zrpack

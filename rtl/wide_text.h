// Text for the wide Windows API. Paths and other text travel through the
// programs as UTF-8 and become UTF-16 only at each system call, so that any
// name Windows can hold works, whatever the ANSI code page is. The launcher
// and zrpack.exe both convert here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtl_string.h"

namespace rtl {

// A small owning UTF-16 string, always zero-terminated (see String for why
// not std::wstring).
class WideString {
public:
    WideString() = default;
    WideString(const wchar_t* data, size_t length);
    WideString(WideString&& other) noexcept;
    WideString& operator=(WideString&& other) noexcept;
    WideString(const WideString&) = delete;
    WideString& operator=(const WideString&) = delete;
    ~WideString();

    const wchar_t* c_str() const { return data_ ? data_ : L""; }
    wchar_t* data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    wchar_t operator[](size_t i) const { return data_[i]; }

    // New characters are zero; existing ones up to the new length are kept.
    void resize(size_t length);
    WideString& append(const wchar_t* data, size_t length);
    WideString& operator+=(const WideString& other) { return append(other.c_str(), other.size()); }

private:
    wchar_t* data_ = nullptr;
    size_t size_ = 0;
};

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool Utf8ToWide(std::string_view text, WideString& wide);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
String WideToUtf8(const wchar_t* wide, size_t length);
inline String WideToUtf8(const WideString& wide) { return WideToUtf8(wide.c_str(), wide.size()); }

// The system's text for an error code (GetLastError's), without the
// closing period and line break.
String SystemErrorText(uint32_t code);

// How a path is handed to the wide file API. Past MAX_PATH only the form
// with the \\?\ prefix works, and that form is taken literally: no "." or
// ".." resolved, no "/" turned into "\", so it is made from the full path.
enum class LongForm {
    WhereNeeded,  // the full path, prefixed when it is too long for the plain form
    Always,       // always prefixed (device paths such as \\.\NUL stay as they are)
};
// The full path of a UTF-8 path for the wide API; false for text that is
// not UTF-8 or a path the system cannot make full.
bool ApiPath(std::string_view path, LongForm form, WideString& apiPath);

}  // namespace rtl

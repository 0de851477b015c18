#include "wide_text.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "heap_array.h"

namespace rtl {

namespace {

// Always one character more than the length, for the terminating zero.
wchar_t* AllocateWide(size_t length) {
    auto* p = static_cast<wchar_t*>(AllocateOrRaise((length + 1) * sizeof(wchar_t)));
    p[length] = L'\0';
    return p;
}

bool StartsWith(const WideString& text, const wchar_t* prefix) {
    size_t n = std::wcslen(prefix);
    return text.size() >= n && std::wmemcmp(text.c_str(), prefix, n) == 0;
}

// A full path shorter than this works in the plain form everywhere (the
// directory calls allow 12 characters less than MAX_PATH).
constexpr size_t kPlainPathLimit = MAX_PATH - 12;

bool FullPath(const WideString& path, WideString& full) {
    // With no buffer, GetFullPathNameW returns the size needed including the terminating zero. The
    // second call returns the length without it, so a result that is not below needed means the
    // path changed size in between and is refused.
    DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.resize(needed);
    DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    // Drops the extra character that the first answer counted for the zero.
    full.resize(length);
    return true;
}

}  // namespace

WideString::WideString(const wchar_t* data, size_t length) { append(data, length); }

WideString::WideString(WideString&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

WideString& WideString::operator=(WideString&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

WideString::~WideString() { std::free(data_); }

void WideString::resize(size_t length) {
    if (length == size_) return;
    // Unlike String, resizing to zero still allocates a one-character buffer.
    wchar_t* p = AllocateWide(length);
    size_t keep = length < size_ ? length : size_;
    if (keep) std::wmemcpy(p, data_, keep);
    std::wmemset(p + keep, L'\0', length - keep);
    std::free(data_);
    data_ = p;
    size_ = length;
}

WideString& WideString::append(const wchar_t* data, size_t length) {
    if (length == 0) return *this;
    size_t old = size_;
    // resize zero-fills the new tail and keeps the old text, and the copy then overwrites the
    // tail. data must not lie inside this string's own buffer, because resize frees that buffer
    // before the copy.
    resize(old + length);
    std::wmemcpy(data_ + old, data, length);
    return *this;
}

bool Utf8ToWide(std::string_view text, WideString& wide) {
    wide.resize(0);
    if (text.empty()) return true;
    // MultiByteToWideChar takes an int length, so longer text is refused.
    if (text.size() > INT_MAX) return false;
    auto size = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail with 0 instead of being replaced.
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

String WideToUtf8(const wchar_t* wide, size_t length) {
    // The limit keeps the converted byte count within an int; an empty input or a failed call
    // gives an empty String.
    if (length == 0 || length > INT_MAX / 4) return String();
    auto size = static_cast<int>(length);
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return String();
    String text;
    text.resize(static_cast<size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, wide, size, text.data(), bytes, nullptr, nullptr);
    return text;
}

String SystemErrorText(uint32_t code) {
    wchar_t* text = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // Strips the trailing line break, spaces and periods that the system text ends with.
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ' ||
                          text[length - 1] == L'.'))
        --length;
    String message = length > 0 ? WideToUtf8(text, length) : String();
    if (text) ::LocalFree(text);
    if (!message.empty()) return message;
    // Eleven bytes hold the ten digits of the largest 32-bit code plus a zero. Example: code 87 is
    // filled in from the end and gives "error 87".
    char digits[11] = {};  // the code in decimal when the system has no text
    size_t at = sizeof digits - 1;
    do digits[--at] = static_cast<char>('0' + code % 10u);
    while ((code /= 10u) != 0);
    return String("error ") + (digits + at);
}

bool ApiPath(std::string_view path, LongForm form, WideString& apiPath) {
    WideString wide;
    if (!Utf8ToWide(path, wide) || wide.empty()) return false;
    // The prefixed form takes names literally, so slashes become backslashes before anything else.
    for (size_t i = 0; i < wide.size(); ++i)
        if (wide.data()[i] == L'/') wide.data()[i] = L'\\';
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) {
        apiPath = std::move(wide);
        return true;
    }
    WideString full;
    if (!FullPath(wide, full)) return false;
    bool plain = form == LongForm::WhereNeeded && full.size() < kPlainPathLimit;
    if (plain || StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
        apiPath = std::move(full);
        return true;
    }
    // A UNC path \\server\share becomes \\?\UNC\server\share: the first backslash is dropped and
    // the 7-character prefix takes its place.
    bool unc = StartsWith(full, L"\\\\");
    apiPath = WideString(unc ? L"\\\\?\\UNC" : L"\\\\?\\", unc ? 7 : 4);
    apiPath.append(full.c_str() + (unc ? 1 : 0), full.size() - (unc ? 1 : 0));
    return true;
}

}  // namespace rtl

// UTF-8, the text zrpack prints and (on Windows, and on POSIX in a UTF-8
// locale) the path text it works in, taken apart and put together.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zrpack {

// The character that starts at text[at], and its length in bytes; nothing
// when the bytes there are not a well-formed UTF-8 character (overlong
// forms, surrogates and values past U+10FFFF are not).
struct Utf8Char {
    char32_t value;
    size_t length;
};
std::optional<Utf8Char> DecodeUtf8(std::string_view text, size_t at);

void AppendUtf8(std::string& text, char32_t value);

}  // namespace zrpack

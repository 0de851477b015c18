// Entry names on POSIX: path text in the locale's encoding (UTF-8 in any
// current locale, and taken as UTF-8 in the plain C locale), turned into the
// code page with glibc's iconv. Single-byte pages go through a table of
// their 256 bytes, built from iconv one byte at a time: that keeps glibc
// from joining a letter and a following accent byte into one character
// (its CP1255 and CP1258 do), which Windows does not, so that a name maps
// exactly as zrpack.exe maps it.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "entry_names.h"
#include "entry_path.h"
#include "utf8.h"

namespace zrpack {

namespace {

constexpr uint32_t kDefaultCodePage = 1252;

// glibc's name for a supported Windows code page.
std::string IconvName(uint32_t codePage) {
    switch (codePage) {
        case 936: return "GBK";   // glibc's CP936 is the same converter
        case 949: return "UHC";   // and CP949
        case 950: return "BIG5";  // and CP950
        default: return "CP" + std::to_string(codePage);
    }
}

// The whole of text converted, or nothing when any of it has no form in
// the target, is cut short, or converts only approximately.
std::optional<std::string> Convert(const std::string& to, const std::string& from, std::string_view text) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, ::iconv_close);
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());  // iconv does not write to its input
    size_t inLeft = text.size();
    char* next = out.data();
    size_t outLeft = out.size();
    // Each character takes at most 4 bytes either way, so out is large enough.
    size_t inexact = ::iconv(cd, &in, &inLeft, &next, &outLeft);
    if (inexact != 0 || ::iconv(cd, nullptr, nullptr, &next, &outLeft) != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The locale's encoding for path text, when it is not UTF-8 (or the C
// locale's ASCII, under which names are taken as UTF-8).
std::optional<std::string> LocaleCharset() {
    static const std::optional<std::string> charset = []() -> std::optional<std::string> {
        locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr);
        if (!locale) return std::nullopt;
        std::string name = ::nl_langinfo_l(CODESET, locale);
        ::freelocale(locale);
        if (name == "UTF-8" || name == "ANSI_X3.4-1968" || name.empty()) return std::nullopt;
        return name;
    }();
    return charset;
}

std::optional<std::string> Utf8OfText(const std::string& text) {
    auto charset = LocaleCharset();
    return charset ? Convert("UTF-8", *charset, text) : std::optional<std::string>(text);
}

std::optional<std::string> TextOfUtf8(const std::string& utf8) {
    auto charset = LocaleCharset();
    return charset ? Convert(*charset, "UTF-8", utf8) : std::optional<std::string>(utf8);
}

// The characters of a single-byte code page; 0 for a byte it leaves undefined.
using ByteTable = std::array<char32_t, 256>;

ByteTable MakeByteTable(uint32_t codePage) {
    ByteTable table{};
    for (unsigned b = 0; b < table.size(); ++b) {
        const char byte = static_cast<char>(b);
        auto utf8 = Convert("UTF-8", IconvName(codePage), std::string_view(&byte, 1));
        if (!utf8 || utf8->empty()) continue;
        auto c = DecodeUtf8(*utf8, 0);
        if (c && c->length == utf8->size()) table[b] = c->value;
    }
    return table;
}

const ByteTable& ByteTableOf(uint32_t codePage) {
    static std::mutex mutex;
    static std::map<uint32_t, ByteTable> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, added] = tables.try_emplace(codePage);
    if (added) it->second = MakeByteTable(codePage);
    return it->second;
}

std::optional<std::string> SingleByteOfUtf8(const std::string& utf8, uint32_t codePage) {
    const ByteTable& table = ByteTableOf(codePage);
    std::string name;
    for (size_t at = 0; at < utf8.size();) {
        auto c = DecodeUtf8(utf8, at);
        if (!c) return std::nullopt;
        size_t b = 0;
        while (b < table.size() && (table[b] != c->value || (c->value == 0 && b != 0))) ++b;
        if (b == table.size()) return std::nullopt;
        name += static_cast<char>(static_cast<uint8_t>(b));
        at += c->length;
    }
    return name;
}

std::optional<std::string> Utf8OfSingleByte(const std::string& name, uint32_t codePage) {
    const ByteTable& table = ByteTableOf(codePage);
    std::string utf8;
    for (char byte : name) {
        auto b = static_cast<uint8_t>(byte);
        if (b != 0 && table[b] == 0) return std::nullopt;
        AppendUtf8(utf8, table[b]);
    }
    return utf8;
}

std::optional<std::string> Utf8OfEntryName(const std::string& name, uint32_t codePage) {
    if (!instcompress::IsDoubleByteCodePage(codePage)) return Utf8OfSingleByte(name, codePage);
    return Convert("UTF-8", IconvName(codePage), name);
}

}  // namespace

std::optional<std::string> EntryNameOf(const std::string& text, uint32_t codePage) {
    auto utf8 = Utf8OfText(text);
    if (!utf8) return std::nullopt;
    auto name = instcompress::IsDoubleByteCodePage(codePage) ? Convert(IconvName(codePage), "UTF-8", *utf8)
                                           : SingleByteOfUtf8(*utf8, codePage);
    // Exact only when the bytes read back as the same name: a code page
    // that several characters map into gives only one of them back.
    if (!name || Utf8OfEntryName(*name, codePage) != utf8) return std::nullopt;
    return name;
}

std::optional<std::string> TextOfEntryName(const std::string& entryName, uint32_t codePage) {
    auto utf8 = Utf8OfEntryName(entryName, codePage);
    return utf8 ? TextOfUtf8(*utf8) : std::nullopt;
}

namespace os {

uint32_t DefaultCodePage() { return kDefaultCodePage; }

}  // namespace os

}  // namespace zrpack

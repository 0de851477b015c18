#include "entry_path.h"

#include "instcompress.h"

namespace instcompress {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsForbiddenChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
    for (char bad : std::string_view(":<>\"|?*"))
        if (c == bad) return true;
    return false;
}

bool SameLetters(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldEntryNameChar(a[i]) != upper[i]) return false;
    return true;
}

// A digit that makes COMn and LPTn ports: 0 to 9, and the superscripts 1 to
// 3, which Windows takes too (as one byte of code page 1252 or in UTF-8).
bool IsPortDigit(std::string_view rest) {
    static constexpr std::string_view kSuperscripts[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return true;
    for (auto digit : kSuperscripts)
        if (rest == digit) return true;
    return false;
}

// Windows opens a device for these names whatever the directory and the
// extension ("NUL.txt", "com1 .log"), so such a file would write to the
// device instead.
bool IsDeviceName(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (SameLetters(base, device)) return true;
    if (base.size() < 4) return false;
    std::string_view prefix = base.substr(0, 3);
    return (SameLetters(prefix, "COM") || SameLetters(prefix, "LPT")) && IsPortDigit(base.substr(3));
}

// The bytes of the two-byte characters of the double-byte code pages, as
// Windows reads them; no trail byte is below 0x40, so a trail byte is never
// ".", " ", ":" or a control character.
struct DoubleBytePage {
    uint32_t codePage;
    bool (*isLead)(uint8_t);
    bool (*isTrail)(uint8_t);
};

bool In(uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; }

constexpr DoubleBytePage kDoubleBytePages[] = {
    {932, [](uint8_t b) { return In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC); },
     [](uint8_t b) { return In(b, 0x40, 0x7E) || In(b, 0x80, 0xFC); }},
    {936, [](uint8_t b) { return In(b, 0x81, 0xFE); }, [](uint8_t b) { return In(b, 0x40, 0x7E) || In(b, 0x80, 0xFE); }},
    {949, [](uint8_t b) { return In(b, 0x81, 0xFE); },
     [](uint8_t b) { return In(b, 0x41, 0x5A) || In(b, 0x61, 0x7A) || In(b, 0x81, 0xFE); }},
    {950, [](uint8_t b) { return In(b, 0x81, 0xFE); }, [](uint8_t b) { return In(b, 0x40, 0x7E) || In(b, 0xA1, 0xFE); }},
};

const DoubleBytePage* DoubleBytePageOf(uint32_t codePage) {
    for (const auto& page : kDoubleBytePages)
        if (page.codePage == codePage) return &page;
    return nullptr;
}

// Single-byte characters are checked one by one; a two-byte character is
// none of the forbidden ones.
bool IsSafeComponent(std::string_view part, uint32_t codePage) {
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    for (size_t at = 0; at < part.size();) {
        size_t length = EntryNameCharLength(part, at, codePage);
        if (length == 0 || (length == 1 && IsForbiddenChar(part[at]))) return false;
        at += length;
    }
    return !IsDeviceName(part);
}

// Any code page without two-byte characters: names are read byte by byte.
constexpr uint32_t kSingleBytePage = 1252;

}  // namespace

bool IsDoubleByteCodePage(uint32_t codePage) { return DoubleBytePageOf(codePage) != nullptr; }

size_t EntryNameCharLength(std::string_view name, size_t at, uint32_t codePage) {
    const DoubleBytePage* page = DoubleBytePageOf(codePage);
    if (!page || !page->isLead(static_cast<uint8_t>(name[at]))) return 1;
    return at + 1 < name.size() && page->isTrail(static_cast<uint8_t>(name[at + 1])) ? 2 : 0;
}

bool SplitEntryPath(std::string_view name, std::vector<std::string>& components) {
    return SplitEntryPath(name, components, kSingleBytePage);
}

bool SplitEntryPath(std::string_view name, std::vector<std::string>& components, uint32_t codePage) {
    components.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) {
            size_t length = EntryNameCharLength(name, end, codePage);
            end += length == 0 ? 1 : length;  // a bad lead byte fails the component's check
        }
        std::string_view part = name.substr(start, end - start);
        if (!IsSafeComponent(part, codePage)) {
            components.clear();
            return false;
        }
        components.emplace_back(part);
        start = end + 1;
    }
    return true;
}

}  // namespace instcompress

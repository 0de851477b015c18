#include "entry_path.h"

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
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != upper[i]) return false;
    }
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

bool IsSafeComponent(std::string_view part) {
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    for (char c : part)
        if (IsForbiddenChar(c)) return false;
    return !IsDeviceName(part);
}

}  // namespace

bool SplitEntryPath(std::string_view name, std::vector<std::string>& components) {
    components.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (!IsSafeComponent(part)) {
            components.clear();
            return false;
        }
        components.emplace_back(part);
        start = end + 1;
    }
    return true;
}

}  // namespace instcompress

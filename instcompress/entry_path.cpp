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

bool IsSafeComponent(std::string_view part) {
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    for (char c : part)
        if (IsForbiddenChar(c)) return false;
    return true;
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

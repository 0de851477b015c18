#include "cli.h"

#include <cerrno>
#include <cstdlib>

#include "os.h"
#include "regular_file.h"

namespace zrpack {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flags) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            positional_.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> inlineValue;
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        if (valueOptions.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
                inlineValue = args[++i];
            }
            values_.emplace(name, *inlineValue);
        } else if (flags.count(name) && !inlineValue) {
            flags_.insert(name);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
    auto range = values_.equal_range(name);
    if (range.first == range.second) return std::nullopt;
    return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
    std::vector<std::string> out;
    auto range = values_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}

int32_t ParseInt32(const std::string& text, const std::string& what, bool allowUnsigned) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    bool ok = !text.empty() && errno == 0 && end && *end == '\0';
    long long high = allowUnsigned ? 4294967295LL : 2147483647LL;
    if (!ok || v < -2147483648LL || v > high) throw UsageError("invalid " + what + ": '" + text + "'");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    HandleStream in(OpenRegularFile(path, LinkPolicy::Follow));
    int64_t size = in.Size();
    if (size < 0 || size > 0x7FFFFFFF) throw std::runtime_error(path + ": file too large (2 GiB at most)");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.ReadBuffer(data.data(), static_cast<int32_t>(size));
    return data;
}

std::string Printable(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0x0F];
    }
    return shown;
}

}  // namespace zrpack

namespace zrpack {

std::string ShownEntryName(std::string_view entryName) {
    std::string name(entryName);
    return Printable(os::TextOfEntryName(name).value_or(name));
}

}  // namespace zrpack

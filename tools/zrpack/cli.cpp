/*
 * Parses command lines, numbers, job counts and input files for the zrpack commands, and escapes
 * text before it reaches a terminal. Arguments sorts each argument in one pass into positional
 * arguments, value options or flags; after "--" every argument is positional. Printable walks text
 * one UTF-8 character at a time and escapes what could steer a terminal.
 */
#include "cli.h"

#include <cerrno>
#include <cstdlib>

#include "failure.h"
#include "os.h"
#include "regular_file.h"
#include "threads.h"
#include "utf8.h"

namespace zrpack {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flags) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and anything not starting with a dash are positional.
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
        // Only long options take "=value"; "-j=4" is looked up whole and rejected as unknown.
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        if (valueOptions.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
                // The next argument is taken as the value even if it starts with a dash, as in
                // "--key -5".
                inlineValue = args[++i];
            }
            // The multimap keeps repeats in the order given; Value returns the last and Values all
            // of them.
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
    // errno is cleared first so that a range error seen below comes from this call.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes "0x" as hexadecimal and a leading 0 as octal, so "010" reads as 8.
    long long v = std::strtoll(text.c_str(), &end, 0);
    bool ok = !text.empty() && errno == 0 && end && *end == '\0';
    // With allowUnsigned, "4294967295" passes and casts through uint32_t to -1; without it,
    // anything above 2147483647 is refused.
    long long high = allowUnsigned ? 4294967295LL : 2147483647LL;
    if (!ok || v < -2147483648LL || v > high) throw UsageError("invalid " + what + ": '" + text + "'");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

size_t JobCountOption(const Arguments& args) {
    constexpr int32_t kMostJobs = 256;
    // "--jobs" is read before "-j", so when both are given "-j" wins.
    size_t jobs = ProcessorCount();
    for (const char* name : {"--jobs", "-j"})
        if (auto value = args.Value(name)) {
            int32_t n = ParseInt32(*value, "job count", false);
            if (n < 1 || n > kMostJobs) throw UsageError("the job count must be 1 to " + std::to_string(kMostJobs));
            jobs = static_cast<size_t>(n);
        }
    return jobs;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    // OpenRegularFile's checks apply, and Release passes its handle on to the stream.
    rtl::TFileStream in(OpenRegularFile(path, LinkPolicy::Follow).Release());
    int64_t size = in.Size();
    // The cap holds the size within the int32_t that ReadBuffer takes.
    if (size < 0 || size > 0x7FFFFFFF) throw Failure(path + ": file too large (2 GiB at most)");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    in.ReadBuffer(data.data(), static_cast<int32_t>(size));
    return data;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& shown, uint8_t byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
}

void AppendCharEscape(std::string& shown, char32_t c) {
    shown += "\\u{";
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) shown += kHex[(c >> shift) & 0x0F];
    shown += '}';
}

// C1 controls, and the embeddings, overrides, isolates and marks that
// change the order in which a terminal shows the text around them.
bool IsHiddenControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<uint8_t>(text[at]);
        auto c = DecodeUtf8(text, at);
        // Ill-formed UTF-8, C0 and DEL escape only the first byte, and decoding resumes one byte
        // later.
        if (!c || c->value < 0x20 || c->value == 0x7F) {
            AppendByteEscape(shown, byte);
            ++at;
            continue;
        }
        // C1 characters from well-formed UTF-8 and the bidirectional characters are escaped whole,
        // and the whole character is stepped over.
        if (IsHiddenControl(c->value))
            AppendCharEscape(shown, c->value);
        else
            shown.append(text.substr(at, c->length));
        at += c->length;
    }
    return shown;
}

}  // namespace zrpack

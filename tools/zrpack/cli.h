// Small command-line helpers shared by the zrpack commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace zrpack {


constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Options of the form --name VALUE (or --name=VALUE), flags (--name), and
// positional arguments. Unknown options are usage errors.
class Arguments {
public:
    Arguments(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
              const std::set<std::string>& flags);

    bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of an option that may repeat, in order.
    std::vector<std::string> Values(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    std::multimap<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

// Parses a signed 32-bit number (decimal, or hexadecimal with 0x); the key may
// also be given as an unsigned 32-bit value and wraps to its signed form.
int32_t ParseInt32(const std::string& text, const std::string& what, bool allowUnsigned);

// The -j/--jobs option: the number of threads (default: one per processor).
size_t JobCountOption(const Arguments& args);

// Reads a whole regular file (see OpenRegularFile); raises on failure.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// UTF-8 text as it may go to a terminal, so that a name from an archive or a
// directory cannot move the cursor, rewrite lines, change the terminal's
// settings or reorder what is shown: control characters (C0, DEL, C1) and
// the bidirectional formatting characters are escaped as \u{NNNN} (C0 and
// DEL as \xNN), and so is every byte that is not part of well-formed UTF-8
// (\xNN), among them the single-byte form of C1.
std::string Printable(std::string_view text);

}  // namespace zrpack

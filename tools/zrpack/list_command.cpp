// zrpack list: the entries of an archive or launcher file, as the reader sees them.
#include <cstdio>

#include "archive_reading.h"
#include "commands.h"
#include "entry_names.h"

namespace zrpack {

namespace {

const std::string kListHelp = std::string(
    "usage: zrpack list ARCHIVE [--codepage N]\n"
    "\n"
    "Lists the entries of an archive, or of the archive inside a launcher file:\n"
    "method, expanded and stored sizes, ratio, whether the entry is locked, name.\n") + kCodePageHelp;

// A custom entry goes by the archive's method ID (LZM).
std::string MethodName(uint8_t method, const std::string& archiveMethodID) {
    if (method == instcompress::kMethodCustom) return archiveMethodID;
    if (method < instcompress::kMethodCount) return instcompress::kMethodIDs[method];
    char text[8];
    // Codes past the table print as '#' and their number, for example #9.
    std::snprintf(text, sizeof text, "#%u", static_cast<unsigned>(method));
    return text;
}

std::string Ratio(int64_t stored, int64_t original) {
    // A zero or negative original size has no ratio; otherwise the stored size is given as a
    // percentage of the original, so 250 of 1000 gives 25.0%.
    if (original <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(original));
    return text;
}

}  // namespace

int RunList(const std::vector<std::string>& argv) {
    // --codepage takes a value, while --help and -h are flags.
    Arguments args(argv, {"--codepage"}, {"--help", "-h"});
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kListHelp.c_str(), stdout);
        return kExitOk;
    }
    if (args.Positional().size() != 1) throw UsageError("list needs exactly one ARCHIVE");
    OpenedArchive archive(args.Positional()[0], 0, CodePageOption(args));
    const auto& dir = archive.Directory();
    std::printf("%-6s %11s %11s %7s %-6s %s\n", "Method", "Original", "Stored", "Ratio", "Locked", "Name");
    int64_t original = 0, stored = 0;
    for (const auto& e : dir.Entries) {
        const auto& h = e.Header;
        // The reader ignores the lock of a stored entry.
        bool locked = h.LockFlag > 0 && h.Method != instcompress::kMethodStored;
        std::printf("%-6s %11d %11d %7s %-6s %s\n", MethodName(h.Method, std::string(dir.MethodID)).c_str(),
                    h.OriginalSize, h.CompressedSize, Ratio(h.CompressedSize, h.OriginalSize).c_str(),
                    locked ? "yes" : "no", archive.Shown(e.Name).c_str());
        // The totals are summed in 64 bits, although each size is printed with %d.
        original += h.OriginalSize;
        stored += h.CompressedSize;
    }
    // The ending agrees with the count: 1 entry, but 0 or 2 entries.
    std::printf("%zu entr%s, %lld bytes stored in %lld (%s)%s\n", dir.Entries.size(),
                dir.Entries.size() == 1 ? "y" : "ies", static_cast<long long>(original),
                static_cast<long long>(stored), Ratio(stored, original).c_str(),
                archive.IsLauncher() ? ", in a launcher file" : "");
    // The completeness check runs after the listing, so whatever it raises comes after the table
    // has been printed.
    archive.CheckComplete();
    return kExitOk;
}

}  // namespace zrpack

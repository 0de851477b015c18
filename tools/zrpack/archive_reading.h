// What list, test and extract share: an archive opened with its entry list,
// and the expansion of one entry with every check zrpack makes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive_directory.h"
#include "archive_input.h"
#include "cli.h"

namespace zrpack {

// Value options and flags of test and extract.
inline const std::set<std::string> kReadValueOptions = {"--key", "--codepage", "--jobs", "-j"};
inline const std::set<std::string> kReadFlags = {"--quiet", "-q", "--help", "-h"};

class OpenedArchive {
public:
    // The archive's names are read in codePage.
    OpenedArchive(const std::string& path, int32_t key, uint32_t codePage);

    const instcompress::TArchiveDirectory& Directory() const { return directory_; }
    bool IsLauncher() const { return input_.IsLauncher(); }

    // An entry name as it may go to a terminal.
    std::string Shown(std::string_view entryName) const;
    // An entry name as path text; nothing when it is no name in the code page.
    std::optional<std::string> TextOf(std::string_view entryName) const;
    // The components of the path an entry is extracted to; raises, with the
    // reason, for a name that extract refuses (and test reports).
    std::vector<std::string> PathOf(std::string_view entryName) const;
    // The entry name for a name given on the command line; empty when it has none.
    std::string EntryNameOf(const std::string& text) const;

    // Raises when the entry walk ended before the archive's total size, so
    // that a damaged or cut archive never passes; the commands call it after
    // doing what they can with the entries that were found.
    void CheckComplete() const;

private:
    friend class EntryReader;

    ArchiveInput input_;
    int32_t key_;
    instcompress::TArchiveDirectory directory_;
    uint32_t codePage_;
};

// One thread's means to expand an opened archive's entries: an engine set up
// as the archive's (key, custom methods) and a stream of its own.
class EntryReader {
public:
    explicit EntryReader(const OpenedArchive& archive);

    instcompress::TZRInstCompress& Engine() { return engine_; }

    // Expands one entry into dest (nowhere when null) and checks it beyond
    // what ExpandData does: the stored data is consumed exactly (ExpandEntry
    // depends on that) and the expanded size matches the header. Raises the
    // system's exceptions, or a Failure for zrpack's own checks.
    void ExpandChecked(const instcompress::TArchiveEntryInfo& entry, rtl::TStream* dest);

private:
    const OpenedArchive& archive_;
    std::unique_ptr<rtl::TStream> stream_;
    instcompress::TZRInstCompress engine_;
};

// The text of the error that work raises; none when it returns.
std::optional<std::string> ErrorOf(const std::function<void()>& work);

// Reports one item's outcome: a failure on standard error under the item's
// shown name, a success on standard output (as "<okPrefix><shown>") unless
// quiet. Returns whether it succeeded.
bool ReportOutcome(const std::string& shown, const std::optional<std::string>& error, bool quiet,
                   const char* okPrefix);

inline constexpr char kReadJobsHelp[] =
    "  -j, --jobs N  expand on N threads (default: one per processor); what is\n"
    "            shown and written is the same for every N\n";

// The --key option of the reading commands (0 when absent).
int32_t ParseReadKey(const Arguments& args);

}  // namespace zrpack

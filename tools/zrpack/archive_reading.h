// What list, test and extract share: an archive opened with its entry list,
// and the expansion of one entry with every check zrpack makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive_directory.h"
#include "archive_input.h"
#include "cli.h"

namespace zrpack {

// Value options and flags of the reading commands.
inline const std::set<std::string> kReadFlags = {"--quiet", "-q", "--help", "-h"};

class OpenedArchive {
public:
    OpenedArchive(const std::string& path, int32_t key);

    instcompress::TZRInstCompress& Engine() { return engine_; }
    const instcompress::TArchiveDirectory& Directory() const { return directory_; }
    bool IsLauncher() const { return input_.IsLauncher(); }

    // Expands one entry into dest (nowhere when null) and checks it beyond what ExpandData does:
    // the stored data is consumed exactly (ExpandEntry depends on that) and
    // the expanded size matches the header. Raises the system's exceptions,
    // or a runtime_error for zrpack's own checks.
    void ExpandChecked(const instcompress::TArchiveEntryInfo& entry, rtl::TStream* dest);

    // Raises when the entry walk ended before the archive's total size, so
    // that a damaged or cut archive never passes; the commands call it after
    // doing what they can with the entries that were found.
    void CheckComplete() const;

private:
    ArchiveInput input_;
    instcompress::TZRInstCompress engine_;
    instcompress::TArchiveDirectory directory_;
};

class ProgressBar;

// Runs the work on one entry with the bar showing it. A failure is reported on
// standard error under the item's name, a success on standard output (as
// "<okPrefix><name>") unless quiet. Returns whether the work succeeded.
bool RunReported(ProgressBar& bar, const std::string& name, size_t index, size_t count, bool quiet,
                 const char* okPrefix, const std::function<void()>& work);

// The --key option of the reading commands (0 when absent).
int32_t ParseReadKey(const Arguments& args);

}  // namespace zrpack

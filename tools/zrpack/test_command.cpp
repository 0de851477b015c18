// zrpack test: expands every entry to nowhere and checks it.
#include <cstdio>

#include "archive_reading.h"
#include "commands.h"
#include "entry_names.h"
#include "parallel_read.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

const std::string kTestHelp = std::string(
    "usage: zrpack test ARCHIVE [--key K] [--codepage N] [-j N] [--quiet]\n"
    "\n"
    "Expands every entry of an archive (or of the archive inside a launcher\n"
    "file) without writing it, and checks it: its checksum and key lock, that\n"
    "it uses exactly its stored bytes, and that its name is one extract takes.\n"
    "Exit code 1 when any entry fails.\n"
    "  --key K   the key of locked entries (decimal or 0x hex)\n") + kCodePageHelp + kReadJobsHelp +
    "  --quiet   no progress bar, no list of entries\n";

}  // namespace

// Opens the archive, then expands each entry through ReadInParallel with nowhere to write,
// counting failures; exit code 1 when any entry failed.
int RunTest(const std::vector<std::string>& argv) {
    Arguments args(argv, kReadValueOptions, kReadFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kTestHelp.c_str(), stdout);
        return kExitOk;
    }
    // Exactly one positional argument, the archive, is accepted.
    if (args.Positional().size() != 1) throw UsageError("test needs exactly one ARCHIVE");
    bool quiet = args.Flag("--quiet") || args.Flag("-q");
    size_t jobs = JobCountOption(args);
    OpenedArchive archive(args.Positional()[0], ParseReadKey(args), CodePageOption(args));
    const auto& entries = archive.Directory().Entries;
    ParallelRead how;
    how.jobs = jobs;
    how.count = entries.size();
    // These lambdas capture archive and entries by reference, which holds only while
    // ReadInParallel runs inside this function.
    how.shown = [&](size_t i) { return archive.Shown(entries[i].Name); };
    how.size = [&](size_t i) { return int64_t{entries[i].Header.OriginalSize}; };
    how.after = [&](size_t) { return entries.size(); };
    how.work = [&](size_t i, EntryReader& reader) {
        // Called only for its check of the entry's name; the path it returns is not needed here.
        archive.PathOf(entries[i].Name);
        // nullptr: the expanded bytes go nowhere, and only the checks run.
        reader.ExpandChecked(entries[i], nullptr);
        // An empty function: nothing more runs for this entry after the work.
        return std::function<void()>();
    };
    how.quiet = quiet;
    how.okPrefix = "  OK  ";
    ProgressBar bar(quiet);
    size_t failed = ReadInParallel(archive, how, bar);
    // The summary is printed when not quiet, and also when quiet if any entry failed; "entry" or
    // "entries" agrees with the count.
    if (!quiet || failed)
        std::printf("%zu entr%s tested, %zu failed\n", entries.size(), entries.size() == 1 ? "y" : "ies", failed);
    // Runs whether or not entries failed, before the exit code is chosen.
    archive.CheckComplete();
    return failed ? kExitFailure : kExitOk;
}

}  // namespace zrpack

// zrpack test: expands every entry to nowhere and checks it.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "archive_reading.h"
#include "commands.h"
#include "progress_bar.h"
#include "rtl/exception.h"
#include "threads.h"

namespace zrpack {

namespace {

constexpr const char kTestHelp[] =
    "usage: zrpack test ARCHIVE [--key K] [-j N] [--quiet]\n"
    "\n"
    "Expands every entry of an archive (or of the archive inside a launcher\n"
    "file) without writing it, and checks it: its checksum and key lock, and\n"
    "that it uses exactly its stored bytes. Exit code 1 when any entry fails.\n"
    "  --key K   the key of locked entries (decimal or 0x hex)\n"
    "  -j, --jobs N  check on N threads (default: one per processor)\n"
    "  --quiet   no progress bar, no list of entries\n";

}  // namespace

// Each entry's check on one of jobs threads, each with an engine and a
// reader of the archive of its own; the outcomes are reported in the
// archive's order as they come in. Returns the number of failures.
size_t CheckInParallel(OpenedArchive& archive, int32_t key, size_t jobs, ProgressBar& bar, bool quiet) {
    const auto& entries = archive.Directory().Entries;
    std::vector<std::exception_ptr> errors(entries.size());
    std::vector<char> checked(entries.size(), 0);
    std::vector<std::unique_ptr<rtl::TStream>> readers;
    for (size_t t = 0; t < jobs; ++t) readers.push_back(archive.Input().NewReader());
    Monitor monitor;
    size_t next = 0;
    int64_t total = 0, done = 0;
    for (const auto& entry : entries) total += entry.Header.OriginalSize;
    auto work = [&](size_t thread) {
        instcompress::TZRInstCompress engine(nullptr);
        engine.SetKey(key);
        for (;;) {
            size_t index;
            {
                MonitorLock hold(monitor);
                if (next == entries.size()) return;
                index = next++;
            }
            std::exception_ptr error;
            try {
                archive.ExpandChecked(engine, *readers[thread], entries[index], nullptr);
            } catch (...) {
                error = std::current_exception();
            }
            MonitorLock hold(monitor);
            errors[index] = error;
            checked[index] = 1;
            done += entries[index].Header.OriginalSize;
            monitor.NotifyAll();
        }
    };
    size_t failed = 0;
    auto report = [&] {
        for (size_t i = 0; i < entries.size(); ++i) {
            std::exception_ptr error;
            {
                MonitorLock hold(monitor);
                while (!checked[i]) {
                    monitor.WaitFor(100);
                    bar.Relabel(ShownEntryName(std::string(entries[i].Name)), i, entries.size());
                    bar.ShowShare(done, total);
                }
                error = errors[i];
            }
            auto outcome = [&] {
                if (error) std::rethrow_exception(error);
            };
            if (!RunReported(bar, std::string(entries[i].Name), i, entries.size(), quiet, "  OK  ", outcome)) ++failed;
        }
    };
    RunAlongside(jobs, work, report);
    return failed;
}

int RunTest(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = kJobsOptions;
    valueOptions.insert("--key");
    Arguments args(argv, valueOptions, kReadFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kTestHelp, stdout);
        return kExitOk;
    }
    if (args.Positional().size() != 1) throw UsageError("test needs exactly one ARCHIVE");
    bool quiet = args.Flag("--quiet") || args.Flag("-q");
    const int32_t key = ParseReadKey(args);
    const size_t jobs = ParseJobs(args);
    OpenedArchive archive(args.Positional()[0], key);
    ProgressBar bar(quiet);
    const auto& entries = archive.Directory().Entries;
    size_t failed = 0;
    if (jobs > 1 && entries.size() > 1) {
        failed = CheckInParallel(archive, key, std::min(jobs, entries.size()), bar, quiet);
    } else {
        bar.Attach(archive.Engine());
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            auto check = [&] { archive.ExpandChecked(entry, nullptr); };
            if (!RunReported(bar, std::string(entry.Name), i, entries.size(), quiet, "  OK  ", check)) ++failed;
        }
    }
    if (!quiet || failed)
        std::printf("%zu entr%s tested, %zu failed\n", entries.size(), entries.size() == 1 ? "y" : "ies", failed);
    archive.CheckComplete();
    return failed ? kExitFailure : kExitOk;
}

}  // namespace zrpack

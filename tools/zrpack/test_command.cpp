// zrpack test: expands every entry to nowhere and checks it.
#include <cstdio>

#include "archive_reading.h"
#include "commands.h"
#include "progress_bar.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

constexpr const char kTestHelp[] =
    "usage: zrpack test ARCHIVE [--key K] [--quiet]\n"
    "\n"
    "Expands every entry of an archive (or of the archive inside a launcher\n"
    "file) without writing it, and checks it: its checksum and key lock, and\n"
    "that it uses exactly its stored bytes. Exit code 1 when any entry fails.\n"
    "  --key K   the key of locked entries (decimal or 0x hex)\n"
    "  --quiet   no progress bar, no list of entries\n";

}  // namespace

int RunTest(const std::vector<std::string>& argv) {
    Arguments args(argv, {"--key"}, kReadFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kTestHelp, stdout);
        return kExitOk;
    }
    if (args.Positional().size() != 1) throw UsageError("test needs exactly one ARCHIVE");
    bool quiet = args.Flag("--quiet") || args.Flag("-q");
    OpenedArchive archive(args.Positional()[0], ParseReadKey(args));
    ProgressBar bar(quiet);
    bar.Attach(archive.Engine());
    const auto& entries = archive.Directory().Entries;
    size_t failed = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        auto check = [&] { archive.ExpandChecked(entry, nullptr); };
        if (!RunReported(bar, std::string(entry.Name), i, entries.size(), quiet, "  OK  ", check)) ++failed;
    }
    if (!quiet || failed)
        std::printf("%zu entr%s tested, %zu failed\n", entries.size(), entries.size() == 1 ? "y" : "ies", failed);
    archive.CheckComplete();
    return failed ? kExitFailure : kExitOk;
}

}  // namespace zrpack

// zrpack extract: writes entries as files under a target directory.
#include <cstdio>
#include <map>

#include "archive_reading.h"
#include "commands.h"
#include "entry_names.h"
#include "extract_root.h"
#include "instcompress.h"
#include "output_file.h"
#include "progress_bar.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

const std::string kExtractHelp = std::string(
    "usage: zrpack extract ARCHIVE [-C DIR] [--key K] [--codepage N] [--quiet] [ENTRYNAME...]\n"
    "\n"
    "Writes the entries of an archive (or of the archive inside a launcher\n"
    "file), or only those named, as files under DIR (default: the current\n"
    "directory). Entry names are matched without regard to letter case; like\n"
    "the component, entries that share a name are joined into one file.\n"
    "A file appears only once its entry has passed its checks. Names that\n"
    "would reach outside DIR are refused, and no symbolic link inside DIR is\n"
    "followed (a link where a file is to go is replaced by the file).\n"
    "  -C DIR    the target directory, created when missing; DIR itself must\n"
    "            not be a symbolic link (links in the path above it are\n"
    "            followed)\n"
    "  --key K   the key of locked entries (decimal or 0x hex)\n") + kCodePageHelp +
    "  --quiet   no progress bar, no list of files\n";

using Entry = instcompress::TArchiveEntryInfo;

// The entries to write, grouped by name (letter case aside) in archive order.
std::vector<std::vector<const Entry*>> SelectGroups(const OpenedArchive& archive,
                                                    const std::vector<std::string>& wanted) {
    const std::vector<Entry>& entries = archive.Directory().Entries;
    std::map<std::string, bool> wantedFound;
    // Names from the command line are path text; entry names are compared
    // in the archive's code page.
    std::vector<std::string> wantedEntries;
    for (const auto& name : wanted) wantedEntries.push_back(archive.EntryNameOf(name));
    for (const auto& name : wantedEntries) wantedFound[instcompress::EntryNameKey(name)] = false;
    std::vector<std::vector<const Entry*>> groups;
    std::map<std::string, size_t> groupOf;
    for (const auto& e : entries) {
        std::string key = instcompress::EntryNameKey(e.Name);
        if (!wanted.empty()) {
            auto it = wantedFound.find(key);
            if (it == wantedFound.end()) continue;
            it->second = true;
        }
        auto [it, added] = groupOf.emplace(key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&e);
    }
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wantedEntries[i].empty() || !wantedFound[instcompress::EntryNameKey(wantedEntries[i])])
            throw std::runtime_error("no entry named " + wanted[i]);
    return groups;
}

// Writes one file from the entries of a group; nothing stays behind when one fails.
void ExtractGroup(OpenedArchive& archive, const ExtractRoot& root, const std::vector<const Entry*>& group) {
    // Every name of the group passes, as test checks each entry's.
    std::vector<std::string> parts = archive.PathOf(group.front()->Name);
    for (const Entry* entry : group) archive.PathOf(entry->Name);
    WritableDirectory parent = root.OpenParent(parts);
    OutputFile file(parent, parts.back());
    for (const Entry* entry : group) archive.ExpandChecked(*entry, &file.Stream());
    file.Commit();
}

}  // namespace

int RunExtract(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = kReadValueOptions;
    valueOptions.insert("-C");
    Arguments args(argv, valueOptions, kReadFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kExtractHelp.c_str(), stdout);
        return kExitOk;
    }
    const auto& pos = args.Positional();
    if (pos.empty()) throw UsageError("extract needs an ARCHIVE");
    bool quiet = args.Flag("--quiet") || args.Flag("-q");
    OpenedArchive archive(pos[0], ParseReadKey(args), CodePageOption(args));
    auto groups = SelectGroups(archive, std::vector<std::string>(pos.begin() + 1, pos.end()));
    ExtractRoot root(args.Value("-C").value_or("."));
    ProgressBar bar(quiet);
    bar.Attach(archive.Engine());
    size_t failed = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        auto extract = [&] { ExtractGroup(archive, root, groups[i]); };
        if (!RunReported(bar, archive.Shown(groups[i].front()->Name), i, groups.size(), quiet, "  ", extract)) ++failed;
    }
    if (failed) std::fprintf(stderr, "zrpack: %zu of %zu files not extracted\n", failed, groups.size());
    archive.CheckComplete();
    return failed ? kExitFailure : kExitOk;
}

}  // namespace zrpack

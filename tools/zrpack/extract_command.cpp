// zrpack extract: writes entries as files under a target directory.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "archive_reading.h"
#include "commands.h"
#include "entry_names.h"
#include "extract_root.h"
#include "failure.h"
#include "instcompress.h"
#include "output_file.h"
#include "parallel_read.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

const std::string kExtractHelp = std::string(
    "usage: zrpack extract ARCHIVE [-C DIR] [--key K] [--codepage N] [-j N] [--quiet] [ENTRYNAME...]\n"
    "\n"
    "Writes the entries of an archive (or of the archive inside a launcher\n"
    "file), or only those named, as files under DIR (default: the current\n"
    "directory). Entry names are matched without regard to letter case; like\n"
    "the component, entries that share a name are joined into one file, and so\n"
    "are entries whose names the file system takes as one (on Windows, names\n"
    "that differ only in the case of letters beyond ASCII).\n"
    "A file appears only once its entry has passed its checks. Names that\n"
    "would reach outside DIR are refused, and no symbolic link inside DIR is\n"
    "followed (a link where a file is to go is replaced by the file).\n"
    "  -C DIR    the target directory, created when missing; DIR itself must\n"
    "            not be a symbolic link (links in the path above it are\n"
    "            followed)\n"
    "  --key K   the key of locked entries (decimal or 0x hex)\n") + kCodePageHelp + kReadJobsHelp +
    "  --quiet   no progress bar, no list of files\n";

using Entry = instcompress::TArchiveEntryInfo;
using Group = std::vector<const Entry*>;

// The path of the file a group is written to, each part as the file system
// compares names (see FileNameKey); nothing when its name is refused (the
// group then fails without touching the disk).
std::optional<std::vector<std::string>> FileKeysOf(const OpenedArchive& archive, const Group& group) {
    std::vector<std::string> parts;
    try {
        parts = archive.PathOf(group.front()->Name);
    } catch (const rtl::Exception&) {
        return std::nullopt;
    }
    for (std::string& part : parts) part = FileNameKey(part);
    return parts;
}

std::string JoinedKeys(const std::vector<std::string>& keys, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + keys[i];
    return path;
}

// Groups whose names are one file name on this system (on Windows, names
// that differ in the case of letters beyond ASCII) joined into the first of
// them, with their entries in archive order, as entries that share a name
// are: two threads never write one file. Names compare whole, separators as
// they are: s/t and s\t stay apart, one path named twice, and the later one
// wins, as when written one by one.
std::vector<Group> JoinGroupsOfOneName(const OpenedArchive& archive, std::vector<Group> groups) {
    std::vector<Group> joined;
    std::map<std::string, size_t> groupOfName;
    for (Group& group : groups) {
        if (auto text = archive.TextOf(group.front()->Name)) {
            auto [it, added] = groupOfName.emplace(FileNameKey(*text), joined.size());
            if (!added) {
                Group& into = joined[it->second];
                into.insert(into.end(), group.begin(), group.end());
                std::sort(into.begin(), into.end());  // entries of one array: archive order
                continue;
            }
        }
        joined.push_back(std::move(group));
    }
    return joined;
}

// The entries to write, grouped by name (letter case aside) in archive
// order.
std::vector<Group> SelectGroups(const OpenedArchive& archive, const std::vector<std::string>& wanted) {
    const std::vector<Entry>& entries = archive.Directory().Entries;
    std::map<std::string, bool> wantedFound;
    // Names from the command line are path text; entry names are compared
    // in the archive's code page.
    std::vector<std::string> wantedEntries;
    for (const auto& name : wanted) wantedEntries.push_back(archive.EntryNameOf(name));
    for (const auto& name : wantedEntries) wantedFound[instcompress::EntryNameKey(name)] = false;
    std::vector<Group> groups;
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
            throw Failure("no entry named " + wanted[i]);
    return JoinGroupsOfOneName(archive, std::move(groups));
}

// A file written and checked, to be renamed into place; its directory is
// held (Windows) until then, and outlives it.
struct PendingFile {
    WritableDirectory parent;
    std::unique_ptr<OutputFile> file;
};

// Writes one file from the entries of a group, which appears under its name
// once the returned step is run; nothing stays behind when one fails.
std::function<void()> ExtractGroup(const OpenedArchive& archive, EntryReader& reader, const ExtractRoot& root,
                                   const Group& group) {
    // Every name of the group passes, as test checks each entry's.
    std::vector<std::string> parts = archive.PathOf(group.front()->Name);
    for (const Entry* entry : group) archive.PathOf(entry->Name);
    auto pending = std::make_shared<PendingFile>();
    pending->parent = root.OpenParent(parts);
    pending->file = std::make_unique<OutputFile>(pending->parent, parts.back());
    for (const Entry* entry : group) reader.ExpandChecked(*entry, &pending->file->Stream());
    return [pending] { pending->file->Commit(); };
}

// For each group, the last earlier group whose file is where this one needs
// a directory (groups.size() when none): one must be in place, or have
// failed, before the other begins, as when they are written one by one.
// Paths compare as the file system compares them.
std::vector<size_t> GroupsToFollow(const OpenedArchive& archive, const std::vector<Group>& groups) {
    std::vector<size_t> after(groups.size(), groups.size());
    std::map<std::string, size_t> fileAt;
    for (size_t i = 0; i < groups.size(); ++i) {
        auto keys = FileKeysOf(archive, groups[i]);
        if (!keys) continue;
        for (size_t depth = 1; depth < keys->size(); ++depth) {
            auto it = fileAt.find(JoinedKeys(*keys, depth));
            if (it != fileAt.end() && (after[i] == groups.size() || it->second > after[i])) after[i] = it->second;
        }
        fileAt[JoinedKeys(*keys, keys->size())] = i;
    }
    return after;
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
    size_t jobs = JobCountOption(args);
    OpenedArchive archive(pos[0], ParseReadKey(args), CodePageOption(args));
    auto groups = SelectGroups(archive, std::vector<std::string>(pos.begin() + 1, pos.end()));
    ExtractRoot root(args.Value("-C").value_or("."));
    std::vector<size_t> after = GroupsToFollow(archive, groups);
    ParallelRead how;
    how.jobs = jobs;
    how.count = groups.size();
    how.shown = [&](size_t i) { return archive.Shown(groups[i].front()->Name); };
    how.size = [&](size_t i) {
        int64_t size = 0;
        for (const Entry* entry : groups[i]) size += entry->Header.OriginalSize;
        return size;
    };
    how.after = [&](size_t i) { return after[i]; };
    how.work = [&](size_t i, EntryReader& reader) { return ExtractGroup(archive, reader, root, groups[i]); };
    how.quiet = quiet;
    how.okPrefix = "  ";
    ProgressBar bar(quiet);
    size_t failed = ReadInParallel(archive, how, bar);
    if (failed) std::fprintf(stderr, "zrpack: %zu of %zu files not extracted\n", failed, groups.size());
    archive.CheckComplete();
    return failed ? kExitFailure : kExitOk;
}

}  // namespace zrpack

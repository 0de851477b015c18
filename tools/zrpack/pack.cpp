/*
 * Turns the command's sources into a list of files to pack and writes that list into an archive.
 * ParsePackOptions reads the options first; CollectSources then passes each SOURCE through
 * AddSource, which splits off a given ENTRYNAME, walks directories with FindFiles and
 * AddDirectory, and checks every entry name and size, while FileAs adds one file under a name the
 * caller chooses. PackArchive gives the list to the archive writer, which opens each file only
 * when it reaches it, through OpenSource. Entries marked forLauncher are written unlocked, and as
 * LH5 when the method is LZM. With more than one job the writing goes through WriteInParallel;
 * otherwise one engine writes every entry and the progress bar follows it.
 */
#include "pack.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "archive_writer.h"
#include "entry_path.h"
#include "failure.h"
#include "lh5_segmented.h"
#include "os.h"
#include "parallel_pack.h"
#include "progress_bar.h"
#include "source_stream.h"
#include "threads.h"

namespace zrpack {

namespace fs = std::filesystem;

namespace {

// The largest size an int32_t holds, the size type entries are given below.
constexpr int64_t kLargestEntry = 0x7FFFFFFF;

uint8_t ParseMethod(std::string id) {
    for (char& c : id) c = instcompress::FoldEntryNameChar(c);  // method IDs are matched as names are
    // Only the three built-in methods are found by their table's IDs; LZM has an ID of its own and
    // maps to kMethodCustom.
    for (uint8_t m : {instcompress::kMethodStored, instcompress::kMethodLZH, instcompress::kMethodLH5})
        if (id == instcompress::kMethodIDs[m]) return m;
    if (id == instcompress::kLZMMethodID) return instcompress::kMethodCustom;
    throw UsageError("unknown method '" + id + "' (NON, LZH, LH5 or LZM)");
}

// The ID an entry's method is shown with.
const char* MethodShown(uint8_t method) {
    return method == instcompress::kMethodCustom ? instcompress::kLZMMethodID : instcompress::kMethodIDs[method];
}

// Entry names use "\\" whatever separator the command line used.
std::string EntryName(std::string name) {
    // "a/b" becomes "a\b".
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The entry name for a name in path text: a plain relative path, with an
// exact form in the archive's code page (never a look-alike), which is safe
// as the code page's readers split it.
std::string CheckedEntryName(const std::string& name, bool fromCommandLine, uint32_t codePage) {
    std::vector<std::string> parts;
    std::string problem = "it must be a plain relative path";
    // The name is first split as path text, then converted to the code page and split again there,
    // the way readers of that code page will split it; only the converted name is returned.
    if (instcompress::SplitEntryPath(name, parts)) {
        auto entryName = EntryNameOf(name, codePage);
        if (entryName && instcompress::SplitEntryPath(*entryName, parts, codePage)) return *entryName;
        problem = "it has no exact form in " + EntryNameCharset(codePage) + ", which entry names use";
    }
    std::string message = "'" + name + "' cannot be an entry name (" + problem + ")";
    // A name typed on the command line is a usage error; one taken from the file system is a
    // failure.
    if (fromCommandLine) throw UsageError(message);
    throw Failure(message);
}

// A name from the file system becomes part of an entry name as it is; "\"
// would split it there, so the file is refused rather than renamed.
void CheckFileSystemName(const std::string& name, const std::string& path, const char* remedy) {
    if (name.find('\\') != std::string::npos)
        throw Failure(path + ": the name holds \"\\\", which separates the parts of entry names; " +
                                 remedy);
}

// The file at path under entryName, both checked.
SourceFile CheckedSourceFile(const std::string& path, int64_t size, const std::string& entryName, bool nameGiven,
                      uint32_t codePage) {
    // 2147483647 is accepted and 2147483648 refused, so the int32_t cast below keeps the value.
    if (size > kLargestEntry) throw Failure(path + ": larger than 2147483647 bytes");
    // A file given directly keeps root and below empty, which OpenSource reads as "open by path".
    return {path, {}, {}, CheckedEntryName(entryName, nameGiven, codePage), static_cast<int32_t>(size)};
}

void RefuseLink(const std::string& path) {
    throw Failure(path + ": a symbolic link, refused (--refuse-links)");
}

void ReportSkipped(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "zrpack: skipped %s: %s\n", Printable(path).c_str(), why.c_str());
}

// Whether a directory's item is packed: its regular files are, and so are
// links to regular files unless links are refused. Everything else but the
// directories the walk enters is reported as skipped.
bool IsPacked(const std::string& path, const os::PathStatus& status, LinkPolicy links) {
    if (status.own == fs::file_type::regular) return true;
    // Directories are not packed here; FindFiles enters them itself.
    if (status.own == fs::file_type::directory) return false;
    if (status.own != fs::file_type::symlink) {
        ReportSkipped(path, FileKind(status.own));
        return false;
    }
    // RefuseLink throws, ending the whole collection.
    if (links == LinkPolicy::Refuse) RefuseLink(path);
    if (status.target == fs::file_type::regular) return true;
    ReportSkipped(path, status.target == fs::file_type::not_found
                            ? "a symbolic link that leads to no file"
                            : "a symbolic link to " + FileKind(status.target) + ", not followed");
    return false;
}

struct FoundFile {
    std::vector<std::string> below;  // the path's components below the directory
    int64_t size = 0;
};

// The files below dir, without entering links to directories.
void FindFiles(const std::string& dir, std::vector<std::string>& below, LinkPolicy links,
               std::vector<FoundFile>& found) {
    // A directory that cannot be listed raises, and nothing is collected.
    for (const auto& name : os::ListDirectory(dir)) {
        std::string path = os::JoinPath(dir, name);
        os::PathStatus status = os::StatusOfPath(path);
        // own is a link's own type, so a link to a directory is never entered; IsPacked reports it
        // as skipped.
        bool entered = status.own == fs::file_type::directory;
        if (!entered && !IsPacked(path, status, links)) continue;
        // Only names that are packed or entered are checked; a skipped item cannot fail the walk.
        CheckFileSystemName(name, path, "rename it");
        // below is one stack through the recursion: a name is pushed before the item is used and
        // popped after, so each found file copies the components from dir down to it.
        below.push_back(name);
        if (entered)
            FindFiles(path, below, links, found);
        else
            found.push_back({below, status.size});
        below.pop_back();
    }
}

void AddDirectory(const std::string& dir, const std::string& prefix, bool nameGiven, const PackOptions& options,
                  std::vector<SourceFile>& out) {
    std::vector<FoundFile> files;
    std::vector<std::string> below;
    FindFiles(dir, below, options.links, files);
    // Components compare one by one, so {"a","z"} ("a\z") comes before {"a-b"} since "a" < "a-b";
    // the order does not depend on the listing's order.
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.below < b.below; });
    for (const auto& file : files) {
        std::string path = dir, relativeName;
        for (const auto& part : file.below) {
            path = os::JoinPath(path, part);
            relativeName += (relativeName.empty() ? "" : "\\") + part;
        }
        // Only a non-empty given prefix counts as typed, so a bad name then is a usage error; with
        // "DIR=" every name comes from the file system.
        bool renamed = nameGiven && !prefix.empty();
        SourceFile source = CheckedSourceFile(path, file.size, prefix.empty() ? relativeName : prefix + "\\" + relativeName,
                                       renamed, options.codePage);
        // root and below let OpenSource open the file again component by component from the
        // directory given.
        source.root = dir;
        source.below = file.below;
        out.push_back(std::move(source));
    }
}

// The name a directory SOURCE gives its files: its own ("." and ".." none).
std::string OwnName(const std::string& path) {
    fs::path normal = os::PathOf(path).lexically_normal();
    std::string own = os::TextOf(normal.filename());
    // "dir/" normalises with an empty file name, so the last component is taken from the parent:
    // "dir".
    if (own.empty()) own = os::TextOf(normal.parent_path().filename());
    // "." or a path that normalises to ".." gives no prefix, and the files go to the archive's
    // top.
    return own == "." || own == ".." ? "" : own;
}

void AddSource(const std::string& spec, const PackOptions& options, std::vector<SourceFile>& out) {
    const LinkPolicy links = options.links;
    std::string path = spec;
    std::string name;
    bool nameGiven = false;
    // "=" splits the spec only when the whole spec is not a path that exists, so a file really
    // named "a=b" is packed as it is.
    if (size_t eq = spec.find('='); eq != std::string::npos && os::StatusOfPath(spec).own == fs::file_type::not_found) {
        path = spec.substr(0, eq);
        name = EntryName(spec.substr(eq + 1));
        nameGiven = true;
        // An empty name is checked later: a directory may have one, a file may not.
        if (!name.empty()) CheckedEntryName(name, true, options.codePage);
    }
    os::PathStatus status = os::StatusOfPath(path);
    // Refusing goes by the path's own type, before any link is followed.
    if (links == LinkPolicy::Refuse && status.own == fs::file_type::symlink) RefuseLink(path);
    if (status.target == fs::file_type::not_found) throw Failure(path + ": no such file or directory");
    if (status.target == fs::file_type::directory) {
        if (!nameGiven) CheckFileSystemName(OwnName(path), path, "rename it or give it an ENTRYNAME");
        // A given empty name puts the directory's files at the archive's top.
        AddDirectory(path, nameGiven ? name : OwnName(path), nameGiven, options, out);
        return;
    }
    if (status.target != fs::file_type::regular) throw Failure(path + ": not a regular file");
    if (nameGiven && name.empty()) throw UsageError("empty entry name for " + path);
    std::string own = os::TextOf(os::PathOf(path).filename());
    if (!nameGiven) CheckFileSystemName(own, path, "rename it or give it an ENTRYNAME");
    out.push_back(CheckedSourceFile(path, status.size, nameGiven ? name : own, nameGiven, options.codePage));
}

std::unique_ptr<rtl::TStream> OpenSource(const SourceFile& file, LinkPolicy links) {
    // With no components the file was given directly and is opened by path; otherwise it is opened
    // below its root, both under the link policy.
    FileHandle handle = file.below.empty() ? OpenRegularFile(file.path, links)
                                           : OpenRegularFileBelow(file.root, file.below, links, file.path);
    return std::make_unique<SourceStream>(static_cast<FileHandle&&>(handle), file.path, file.size);
}

void ListWritten(const std::vector<instcompress::TArchiveEntryWritten>& written, uint32_t codePage) {
    for (const auto& e : written) {
        // An empty entry shows 0.0% instead of dividing by zero; 1000 to 250 shows 25.0%.
        double ratio = e.OriginalSize > 0 ? 100.0 * e.CompressedSize / e.OriginalSize : 0.0;
        std::printf("  %s %10d -> %10d %5.1f%%  %s\n", MethodShown(e.Method), e.OriginalSize,
                    e.CompressedSize, ratio, ShownEntryName(e.Name, codePage).c_str());
    }
}

}  // namespace

PackOptions ParsePackOptions(const Arguments& args) {
    PackOptions options;
    if (auto method = args.Value("--method")) options.method = ParseMethod(*method);
    if (auto level = args.Value("--level")) {
        // --method is read first, so --level is checked against the method already chosen.
        if (options.method != instcompress::kMethodCustom) throw UsageError("--level goes with --method LZM");
        if (!instcompress::ParseLZMLevel(*level, options.level))
            throw UsageError("unknown level '" + *level + "' (fast, normal, max or ultra)");
    }
    if (auto key = args.Value("--key")) {
        options.key = ParseInt32(*key, "key", true);
        // A key of 0 is what unlocked entries are given, so it cannot be asked for.
        if (options.key == 0) throw UsageError("a key of 0 locks nothing; leave --key out instead");
        if (options.method == instcompress::kMethodStored)
            throw UsageError("stored (NON) entries cannot be locked; choose LZH, LH5 or LZM with --key");
    }
    options.quiet = args.Flag("--quiet") || args.Flag("-q");
    if (args.Flag("--refuse-links")) options.links = LinkPolicy::Refuse;
    options.codePage = CodePageOption(args);
    options.jobs = JobCountOption(args);
    return options;
}

SourceFile FileAs(const std::string& path, const std::string& entryName, const PackOptions& options) {
    os::PathStatus status = os::StatusOfPath(path);
    if (options.links == LinkPolicy::Refuse && status.own == fs::file_type::symlink) RefuseLink(path);
    // Unlike AddSource this takes no directory, and a bad name is a failure, not a usage error.
    if (status.target != fs::file_type::regular) throw Failure(path + ": not a regular file");
    return CheckedSourceFile(path, status.size, entryName, false, options.codePage);
}

std::vector<SourceFile> CollectSources(const std::vector<std::string>& specs, const PackOptions& options) {
    std::vector<SourceFile> files;
    // Specs are added in order and nothing is merged, so a spec given twice yields its files
    // twice.
    for (const auto& spec : specs) AddSource(spec, options, files);
    return files;
}

void PackArchive(rtl::TStream& dest, const std::vector<SourceFile>& files, const PackOptions& options) {
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(options.key);
    ProgressBar bar(options.quiet);
    const bool lzm = options.method == instcompress::kMethodCustom;
    // Every engine that compresses, one per thread, knows the same methods.
    auto prepare = [&options, lzm](instcompress::TZRInstCompress& threadEngine) {
        if (lzm) instcompress::RegisterLZM(threadEngine, options.level);
    };
    prepare(engine);
    instcompress::TArchiveWriter writer(engine);
    Monitor monitor;
    SegmentPool segments(options.jobs, monitor);
    std::set<std::string> unlocked;
    for (const auto& file : files) {
        // Looked up by name in keyOf, so every entry with a launcher file's name is written
        // unlocked.
        if (file.forLauncher) unlocked.insert(file.entryName);
        // The launcher expands what it reads with the built-in methods only.
        uint8_t method = lzm && file.forLauncher ? uint8_t{instcompress::kMethodLH5} : options.method;
        instcompress::TArchiveEntrySource entry{file.entryName.c_str(), file.size, method,
                                                [file, links = options.links] { return OpenSource(file, links); }};
        // A large LH5 entry is encoded in segments drawn from the shared pool.
        if (method == instcompress::kMethodLH5 && file.size > kSegmentedAbove)
            entry.Encode = SegmentedLH5(segments, file.size);
        writer.Add(std::move(entry));
    }
    // The writer locks an entry with the key its engine has when the entry
    // starts, so the key is chosen entry by entry.
    auto keyOf = [&](const instcompress::TArchiveEntrySource& entry) {
        // Launcher entries get 0, which locks nothing; all others get the command's key.
        return unlocked.count(std::string(entry.Name)) ? 0 : options.key;
    };
    // The header shows the chosen method even when launcher entries were written as LH5.
    const rtl::String headerMethodID = MethodShown(options.method);
    std::vector<instcompress::TArchiveEntryWritten> written;
    // The parallel path gets keyOf and prepare to set up each thread's engine itself; the
    // single-engine path below sets the key in OnEntryStart, before each entry starts.
    if (options.jobs > 1) {
        written = WriteInParallel(dest, writer, headerMethodID,
                                  {options.jobs, keyOf, prepare, options.codePage, &segments}, bar);
    } else {
        bar.Attach(engine);
        writer.OnEntryStart = [&](const instcompress::TArchiveEntrySource& entry, size_t index, size_t count) {
            engine.SetKey(keyOf(entry));
            bar.Begin(ShownEntryName(std::string(entry.Name), options.codePage), index, count);
        };
        written = writer.Write(dest, headerMethodID);
    }
    // The bar is cleared before the listing goes to standard output.
    bar.Clear();
    if (!options.quiet) ListWritten(written, options.codePage);
}

}  // namespace zrpack

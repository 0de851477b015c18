#include "pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "archive_writer.h"
#include "entry_path.h"
#include "progress_bar.h"
#include "source_stream.h"

namespace zrpack {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kLargestEntry = 0x7FFFFFFF;

uint8_t ParseMethod(std::string id) {
    for (char& c : id)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (uint8_t m : {instcompress::kMethodStored, instcompress::kMethodLZH, instcompress::kMethodLH5})
        if (id == instcompress::kMethodIDs[m]) return m;
    throw UsageError("unknown method '" + id + "' (NON, LZH or LH5)");
}

// Entry names use "\" whatever separator the command line used.
std::string EntryName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

void CheckEntryName(const std::string& name, bool fromCommandLine) {
    std::vector<std::string> parts;
    if (instcompress::SplitEntryPath(name, parts)) return;
    std::string message = "'" + name + "' cannot be an entry name (it must be a plain relative path)";
    if (fromCommandLine) throw UsageError(message);
    throw std::runtime_error(message);
}

SourceFile FileSource(const fs::path& path, std::string entryName, bool nameGiven) {
    uintmax_t size = fs::file_size(path);
    if (size > kLargestEntry) throw std::runtime_error(path.string() + ": larger than 2147483647 bytes");
    CheckEntryName(entryName, nameGiven);
    return {path.string(), {}, {}, std::move(entryName), static_cast<int32_t>(size)};
}

void RefuseLink(const fs::path& path) {
    throw std::runtime_error(path.string() + ": a symbolic link, refused (--refuse-links)");
}

void ReportSkipped(const fs::path& path, const std::string& why) {
    std::fprintf(stderr, "zrpack: skipped %s: %s\n", Printable(path.string()).c_str(), why.c_str());
}

// Whether a directory's item is packed: its regular files are, and so are
// links to regular files unless links are refused. Everything else but the
// directories the walk enters is reported as skipped.
bool IsPacked(const fs::directory_entry& item, LinkPolicy links) {
    fs::file_type own = item.symlink_status().type();
    if (own == fs::file_type::regular) return true;
    if (own == fs::file_type::directory) return false;
    if (own != fs::file_type::symlink) {
        ReportSkipped(item.path(), FileKind(own));
        return false;
    }
    if (links == LinkPolicy::Refuse) RefuseLink(item.path());
    std::error_code ec;
    fs::file_type target = item.status(ec).type();
    if (target == fs::file_type::regular) return true;
    bool dangling = target == fs::file_type::not_found || target == fs::file_type::none;
    ReportSkipped(item.path(), dangling ? "a symbolic link that leads to no file"
                                        : "a symbolic link to " + FileKind(target) + ", not followed");
    return false;
}

void AddDirectory(const fs::path& dir, const std::string& prefix, bool nameGiven, LinkPolicy links,
                  std::vector<SourceFile>& out) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(dir))
        if (IsPacked(item, links)) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        fs::path relative = file.lexically_relative(dir);
        std::string relativeName = EntryName(relative.generic_string());
        bool renamed = nameGiven && !prefix.empty();
        SourceFile source = FileSource(file, prefix.empty() ? relativeName : prefix + "\\" + relativeName, renamed);
        source.root = dir.string();
        for (const auto& part : relative) source.below.push_back(part.string());
        out.push_back(std::move(source));
    }
}

void AddSource(const std::string& spec, LinkPolicy links, std::vector<SourceFile>& out) {
    std::string path = spec;
    std::string name;
    bool nameGiven = false;
    if (size_t eq = spec.find('='); eq != std::string::npos && !fs::exists(spec)) {
        path = spec.substr(0, eq);
        name = EntryName(spec.substr(eq + 1));
        nameGiven = true;
        if (!name.empty()) CheckEntryName(name, true);
    }
    fs::path p(path);
    if (links == LinkPolicy::Refuse && fs::is_symlink(p)) RefuseLink(p);
    if (!fs::exists(p)) throw std::runtime_error(path + ": no such file or directory");
    if (fs::is_directory(p)) {
        if (!nameGiven) {
            std::string own = p.lexically_normal().filename().string();
            if (own.empty()) own = p.lexically_normal().parent_path().filename().string();
            name = own == "." || own == ".." ? "" : own;
        }
        AddDirectory(p, name, nameGiven, links, out);
        return;
    }
    if (!fs::is_regular_file(p)) throw std::runtime_error(path + ": not a regular file");
    if (nameGiven && name.empty()) throw UsageError("empty entry name for " + path);
    out.push_back(FileSource(p, nameGiven ? name : p.filename().string(), nameGiven));
}

std::unique_ptr<rtl::TStream> OpenSource(const SourceFile& file, LinkPolicy links) {
    UniqueFd fd = file.below.empty() ? OpenRegularFile(file.path, links)
                                     : OpenRegularFileBelow(file.root, file.below, links, file.path);
    return std::make_unique<SourceStream>(static_cast<UniqueFd&&>(fd), file.path, file.size);
}

void ListWritten(const std::vector<instcompress::TArchiveEntryWritten>& written) {
    for (const auto& e : written) {
        double ratio = e.OriginalSize > 0 ? 100.0 * e.CompressedSize / e.OriginalSize : 0.0;
        std::printf("  %s %10d -> %10d %5.1f%%  %s\n", instcompress::kMethodIDs[e.Method], e.OriginalSize,
                    e.CompressedSize, ratio, Printable(e.Name).c_str());
    }
}

}  // namespace

PackOptions ParsePackOptions(const Arguments& args) {
    PackOptions options;
    if (auto method = args.Value("--method")) options.method = ParseMethod(*method);
    if (auto key = args.Value("--key")) {
        options.key = ParseInt32(*key, "key", true);
        if (options.key == 0) throw UsageError("a key of 0 locks nothing; leave --key out instead");
        if (options.method == instcompress::kMethodStored)
            throw UsageError("stored (NON) entries cannot be locked; choose LZH or LH5 with --key");
    }
    options.quiet = args.Flag("--quiet") || args.Flag("-q");
    if (args.Flag("--refuse-links")) options.links = LinkPolicy::Refuse;
    return options;
}

SourceFile FileAs(const std::string& path, const std::string& entryName, const PackOptions& options) {
    if (options.links == LinkPolicy::Refuse && fs::is_symlink(path)) RefuseLink(path);
    if (!fs::is_regular_file(path)) throw std::runtime_error(path + ": not a regular file");
    return FileSource(path, entryName, false);
}

std::vector<SourceFile> CollectSources(const std::vector<std::string>& specs, const PackOptions& options) {
    std::vector<SourceFile> files;
    for (const auto& spec : specs) AddSource(spec, options.links, files);
    return files;
}

void PackArchive(rtl::TStream& dest, const std::vector<SourceFile>& files, const PackOptions& options) {
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(options.key);
    ProgressBar bar(options.quiet);
    bar.Attach(engine);
    instcompress::TArchiveWriter writer(engine);
    std::set<std::string> unlocked;
    for (const auto& file : files) {
        if (file.keepUnlocked) unlocked.insert(file.entryName);
        writer.Add({file.entryName.c_str(), file.size, options.method,
                    [file, links = options.links] { return OpenSource(file, links); }});
    }
    // The writer locks an entry with the key the engine has when the entry
    // starts, so the key is chosen here, entry by entry.
    writer.OnEntryStart = [&](const instcompress::TArchiveEntrySource& entry, size_t index, size_t count) {
        std::string name(entry.Name);
        engine.SetKey(unlocked.count(name) ? 0 : options.key);
        bar.Begin(name, index, count);
    };
    auto written = writer.Write(dest, instcompress::kMethodIDs[options.method]);
    bar.Clear();
    if (!options.quiet) ListWritten(written);
}

}  // namespace zrpack

#include "pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "archive_writer.h"
#include "entry_path.h"
#include "progress_bar.h"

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
    return {path.string(), std::move(entryName), static_cast<int32_t>(size)};
}

void AddDirectory(const fs::path& dir, const std::string& prefix, bool nameGiven, std::vector<SourceFile>& out) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(dir))
        if (item.is_regular_file()) files.push_back(item.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string relative = EntryName(file.lexically_relative(dir).generic_string());
        bool renamed = nameGiven && !prefix.empty();
        out.push_back(FileSource(file, prefix.empty() ? relative : prefix + "\\" + relative, renamed));
    }
}

void AddSource(const std::string& spec, std::vector<SourceFile>& out) {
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
    if (!fs::exists(p)) throw std::runtime_error(path + ": no such file or directory");
    if (fs::is_directory(p)) {
        if (!nameGiven) {
            std::string own = p.lexically_normal().filename().string();
            if (own.empty()) own = p.lexically_normal().parent_path().filename().string();
            name = own == "." || own == ".." ? "" : own;
        }
        AddDirectory(p, name, nameGiven, out);
        return;
    }
    if (!fs::is_regular_file(p)) throw std::runtime_error(path + ": not a regular file");
    if (nameGiven && name.empty()) throw UsageError("empty entry name for " + path);
    out.push_back(FileSource(p, nameGiven ? name : p.filename().string(), nameGiven));
}

void ListWritten(const std::vector<instcompress::TArchiveEntryWritten>& written) {
    for (const auto& e : written) {
        double ratio = e.OriginalSize > 0 ? 100.0 * e.CompressedSize / e.OriginalSize : 0.0;
        std::printf("  %s %10d -> %10d %5.1f%%  %s\n", instcompress::kMethodIDs[e.Method], e.OriginalSize,
                    e.CompressedSize, ratio, e.Name.c_str());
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
    return options;
}

SourceFile FileAs(const std::string& path, const std::string& entryName) {
    if (!fs::is_regular_file(path)) throw std::runtime_error(path + ": not a regular file");
    return FileSource(path, entryName, false);
}

std::vector<SourceFile> CollectSources(const std::vector<std::string>& specs) {
    std::vector<SourceFile> files;
    for (const auto& spec : specs) AddSource(spec, files);
    return files;
}

void PackArchive(rtl::TStream& dest, const std::vector<SourceFile>& files, const PackOptions& options) {
    instcompress::TZRInstCompress engine(nullptr);
    engine.SetKey(options.key);
    ProgressBar bar(options.quiet);
    bar.Attach(engine);
    instcompress::TArchiveWriter writer(engine);
    for (const auto& file : files) {
        std::string path = file.path;
        writer.Add({file.entryName.c_str(), file.size, options.method, [path] {
                        return std::make_unique<rtl::TFileStream>(path.c_str(), rtl::FileMode::OpenReadShared);
                    }});
    }
    writer.OnEntryStart = [&bar](const instcompress::TArchiveEntrySource& entry, size_t index, size_t count) {
        bar.Begin(std::string(entry.Name), index, count);
    };
    auto written = writer.Write(dest, instcompress::kMethodIDs[options.method]);
    bar.Clear();
    if (!options.quiet) ListWritten(written);
}

}  // namespace zrpack

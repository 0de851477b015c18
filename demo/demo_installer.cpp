// The demo installer: what the launcher expands and starts. It reads the two
// switches, installs every entry of the data file except its own into a
// directory beside the Setup, reports what it installed (on standard output
// and in install.log there) and removes the data file, which is now its own.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_directory.h"
#include "entry_path.h"
#include "instcompress.h"
#include "lzm.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kOwnEntry[] = "Installer\\ZRInstall.exe";
constexpr const char kTargetName[] = "ZRDemo";

struct Switches {
    std::string source;  // the Setup that started us
    std::string data;    // its archive's copy
};

std::optional<Switches> ParseSwitches(int argc, char** argv) {
    Switches s;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("/SOURCE=")) s.source = arg.substr(8);
        if (arg.starts_with("/DATA=")) s.data = arg.substr(6);
    }
    if (s.source.empty() || s.data.empty()) return std::nullopt;
    return s;
}

// A component that reads every method zrpack writes, LZM included.
struct Engine {
    Engine() { instcompress::RegisterLZM(component); }
    instcompress::TZRInstCompress component{nullptr};
};

// Every entry name but our own, once each (the component joins entries that
// share a name).
std::vector<std::string> NamesToInstall(const std::string& dataPath) {
    Engine engine;
    rtl::TFileStream data(dataPath.c_str(), rtl::FileMode::OpenReadShared);
    instcompress::TArchiveDirectory directory = instcompress::ReadArchiveDirectory(engine.component, data);
    // Entries may be missing: install nothing rather than part of the product.
    if (!directory.Complete) throw std::runtime_error("the setup data is damaged or cut short");
    std::vector<std::string> names;
    for (const auto& entry : directory.Entries) {
        bool seen = instcompress::SameEntryName(entry.Name, kOwnEntry);
        for (const auto& name : names) seen = seen || instcompress::SameEntryName(entry.Name, name);
        if (!seen) names.emplace_back(entry.Name);
    }
    return names;
}

// Expands one entry by name into its file below target; returns its path.
fs::path Install(const std::string& dataPath, const std::string& name, const fs::path& target) {
    std::vector<std::string> parts;
    if (!instcompress::SplitEntryPath(name, parts)) throw std::runtime_error("name leaves the target directory");
    fs::path file = target;
    for (const auto& part : parts) file /= part;
    fs::create_directories(file.parent_path());
    try {
        rtl::TFileStream out(file.string().c_str(), rtl::FileMode::Create);
        Engine engine;
        engine.component.ExpandEntry(dataPath.c_str(), out, name.c_str());
    } catch (...) {
        std::error_code ec;
        fs::remove(file, ec);  // no half-installed file
        throw;
    }
    return file;
}

std::string Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        return e.Message().c_str();
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto switches = ParseSwitches(argc, argv);
    if (!switches) {
        std::fputs("usage: ZRInstall \"/SOURCE=<Setup path>\" \"/DATA=<data file>\"\n", stderr);
        return 2;
    }
    fs::path target = fs::path(switches->source).parent_path() / kTargetName;
    std::string report = "ZRDemo installer, started by " + switches->source + "\n";
    int failures = 0;
    try {
        fs::create_directories(target);
        for (const auto& name : NamesToInstall(switches->data)) {
            try {
                fs::path file = Install(switches->data, name, target);
                report += "installed " + name + " (" + std::to_string(fs::file_size(file)) + " bytes)\n";
            } catch (...) {
                ++failures;
                report += "FAILED " + name + ": " + Describe(std::current_exception()) + "\n";
            }
        }
    } catch (...) {
        ++failures;
        report += "FAILED: " + Describe(std::current_exception()) + "\n";
    }
    std::error_code ec;
    fs::remove(switches->data, ec);
    report += failures ? "installation incomplete\n" : "installed into " + target.string() + "\n";
    std::fputs(report.c_str(), stdout);
    if (FILE* log = std::fopen((target / "install.log").string().c_str(), "w")) {
        std::fputs(report.c_str(), log);
        std::fclose(log);
    }
    return failures ? 1 : 0;
}

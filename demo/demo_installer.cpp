// The demo installer: what the launcher expands and starts. It reads the two
// switches, installs every entry of the data file except its own into a
// directory beside the Setup, reports what it installed (on standard output
// and in install.log there) and removes the data file and the launcher's run
// directory that holds it, which are now its own.
//
// Paths are held as UTF-8 and reach the system through std::filesystem, which
// uses the wide API on Windows: a Setup in a folder named in any script works.
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "rtl/wide_text.h"
#endif

#include "archive_directory.h"
#include "entry_path.h"
#include "instcompress.h"
#include "lzm.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kOwnEntry[] = "Installer\\ZRInstall.exe";
constexpr const char kTargetName[] = "ZRDemo";
constexpr const char kRunDirectoryPrefix[] = "ZRI";  // the launcher names its run directories so

struct Switches {
    std::string source;  // the Setup that started us
    std::string data;    // its archive's copy
};

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The arguments as UTF-8. On Windows they come from the wide command line:
// argv holds them in the ANSI code page, where a character it lacks
// becomes "?".
std::vector<std::string> Arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) {
        rtl::String text = rtl::WideToUtf8(wide[i], std::wcslen(wide[i]));
        args.emplace_back(text.c_str(), text.size());
    }
    if (wide) ::LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

std::optional<Switches> ParseSwitches(const std::vector<std::string>& args) {
    Switches s;
    for (const std::string& text : args) {
        std::string_view arg = text;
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
        rtl::TFileStream out(Utf8Of(file).c_str(), rtl::FileMode::Create);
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

// The data file, and the run directory the launcher made for it once it is
// empty. (A Windows program cannot remove its own file while it runs: an
// installer started from that directory leaves it and itself behind.)
void RemoveData(const std::string& dataPath) {
    std::error_code ec;
    fs::path data = PathOf(dataPath);
    fs::remove(data, ec);
    fs::path runDirectory = data.parent_path();
    if (Utf8Of(runDirectory.filename()).starts_with(kRunDirectoryPrefix)) fs::remove(runDirectory, ec);
}

}  // namespace

int main(int argc, char** argv) {
    auto switches = ParseSwitches(Arguments(argc, argv));
    if (!switches) {
        std::fputs("usage: ZRInstall \"/SOURCE=<Setup path>\" \"/DATA=<data file>\"\n", stderr);
        return 2;
    }
    fs::path target = PathOf(switches->source).parent_path() / kTargetName;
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
    RemoveData(switches->data);
    report += failures ? "installation incomplete\n" : "installed into " + Utf8Of(target) + "\n";
    std::fputs(report.c_str(), stdout);
    std::ofstream(target / "install.log") << report;
    return failures ? 1 : 0;
}

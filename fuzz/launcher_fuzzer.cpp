// The launcher's whole run over an arbitrary payload: the length at 49152,
// the archive after it and whatever follows, against a fake platform over
// real files. A run either starts a non-empty installer once and reports
// nothing, or reports one error, starts nothing and leaves no installer file.
//   input: [flags] then the launcher file's bytes from offset 49152 on.
//   flags bit 0: the system directory refuses the installer file, so the
//   launcher falls back to the data file's directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "setup.h"
#include "setup_layout.h"

namespace fs = std::filesystem;

namespace {

// Files may not grow past this: an expansion that would is cut off like one
// on a full disk (the write fails), so a crafted size cannot make a run slow.
constexpr rlim_t kFileSizeCap = 1 << 20;
constexpr uint8_t kSystemDirectoryRefuses = 1;

struct Directories {
    fs::path root, dist, tmp, sys;
    std::string program;
};

const Directories& Dirs() {
    static const Directories dirs = [] {
        Directories d;
        d.root = fs::temp_directory_path() / ("zr-fuzz-launcher-" + std::to_string(::getpid()));
        d.dist = d.root / "dist";
        d.tmp = d.root / "tmp";
        d.sys = d.root / "sys";
        d.program = (d.dist / "Setup").string();
        fs::create_directories(d.dist);
        fs::create_directories(d.tmp);
        fs::create_directories(d.sys);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Dirs().root, ec);
        });
        return d;
    }();
    return dirs;
}

// The program part of the launcher file stays; the payload region is
// rewritten for every input.
void WriteLauncherFile(const uint8_t* payload, size_t size) {
    int fd = ::open(Dirs().program.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    zrfuzz::Check(fd >= 0, "launcher file can be created");
    zrfuzz::Check(::ftruncate(fd, instcompress::kSetupPayloadOffset) == 0, "launcher file can be truncated");
    zrfuzz::Check(::pwrite(fd, payload, size, instcompress::kSetupPayloadOffset) == static_cast<ssize_t>(size),
                  "launcher payload can be written");
    ::close(fd);
}

void ClearDirectory(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

class FuzzPlatform : public setup::Platform {
public:
    bool systemDirectoryRefuses = false;
    int starts = 0;
    int reports = 0;

    const char* DirectoryDelimiters() const override { return "/"; }
    bool ProgramPath(rtl::String& path) override {
        path = Dirs().program.c_str();
        return true;
    }
    bool TempPath(rtl::String& directory) override {
        directory = (Dirs().tmp.string() + "/").c_str();
        return true;
    }
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override {
        std::string name = std::string(directory.c_str()) + prefix + "1A.TMP";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        fileName = name.c_str();
        return true;
    }
    bool WindowsDirectory(rtl::String& directory) override {
        // A directory that does not exist refuses every file, as a
        // read-only Windows directory does.
        directory = (systemDirectoryRefuses ? (Dirs().sys / "missing") : Dirs().sys).string().c_str();
        return true;
    }
    void RemoveFile(const rtl::String& fileName) override { ::unlink(fileName.c_str()); }
    setup::StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String>, uint16_t,
                                    setup::ProcessHandle& process, rtl::String&) override {
        ++starts;
        std::error_code ec;
        zrfuzz::Check(fs::file_size(fileName.c_str(), ec) > 0 && !ec, "only a non-empty installer is started");
        process = 1;
        return setup::StartResult::Started;
    }
    bool WaitTimedOut(setup::ProcessHandle, uint32_t) override { return false; }
    void PeekMessages() override {}
    bool ExitCode(setup::ProcessHandle, int32_t& exitCode) override {
        exitCode = 0;
        return true;
    }
    void Terminate(setup::ProcessHandle) override {}
    void ReportError(const rtl::String&) override { ++reports; }
};

// Set on the first input, after libFuzzer has installed its own handler for
// the signal: a write past the cap must fail, not end the process.
void CapFileSizes() {
    static const bool capped = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kFileSizeCap, kFileSizeCap};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    zrfuzz::Check(capped, "file sizes can be capped");
}

bool AnyFileLeft() { return !fs::is_empty(Dirs().sys) || !fs::is_empty(Dirs().tmp); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > kFileSizeCap - instcompress::kSetupPayloadOffset) return -1;
    CapFileSizes();
    ClearDirectory(Dirs().tmp);
    ClearDirectory(Dirs().sys);
    WriteLauncherFile(data + 1, size - 1);

    FuzzPlatform platform;
    platform.systemDirectoryRefuses = (data[0] & kSystemDirectoryRefuses) != 0;
    int exitCode = setup::RunSetup(platform);
    if (exitCode == 0) {
        zrfuzz::Check(platform.starts == 1 && platform.reports == 0, "a good run starts once, reports nothing");
    } else {
        zrfuzz::Check(exitCode == 1, "a failed run ends with exit code 1");
        zrfuzz::Check(platform.starts == 0 && platform.reports == 1, "a failed run reports once, starts nothing");
        zrfuzz::Check(!AnyFileLeft(), "a failed run leaves no file behind");
    }
    return 0;
}

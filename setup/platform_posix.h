// The launcher's platform on POSIX systems.
#pragma once

#include <sys/types.h>

#include "platform.h"
#include "rtl/rtl_string.h"

namespace setup {

class PosixPlatform : public Platform {
public:
    // systemDirectory takes the Windows directory's place: a machine-wide
    // directory that only the administrator can write to.
    explicit PosixPlatform(const char* systemDirectory) : systemDirectory_(systemDirectory) {}
    ~PosixPlatform() override;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    const char* DirectoryDelimiters() const override { return "/"; }
    bool ProgramPath(rtl::String& path) override;
    rtl::String ProgramFileToRead(const rtl::String& programPath) override;
    // A new directory for this run alone, in $TMPDIR when that names an
    // absolute directory, else in /tmp, held open from its creation on.
    // Raises ESetupError when other users could change that directory's
    // entries (not sticky, not ours) or where its path leads (their link
    // on it, or a directory on it whose entries they may replace).
    bool TempPath(rtl::String& directory) override;
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override;
    bool WindowsDirectory(rtl::String& directory) override;
    // Two runs as root would otherwise share the system directory's file.
    rtl::FileMode InstallerFileMode() const override { return rtl::FileMode::CreateNewPrivate; }
    void RemoveFile(const rtl::String& fileName) override;
    void RemoveRunDirectory() override;

    StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                             uint16_t showCommand, ProcessHandle& process, rtl::String& reason) override;
    bool WaitTimedOut(ProcessHandle process, uint32_t milliseconds) override;
    void PeekMessages() override {}
    bool ExitCode(ProcessHandle process, int32_t& exitCode) override;
    void Terminate(ProcessHandle process) override;

    void ReportError(const rtl::String& reportText) override;

private:
    rtl::String systemDirectory_;
    rtl::String runDirectory_;  // made by TempPath
    int runDirectoryFd_ = -1;
    // A child that has been waited for is gone, and its id may be reused.
    pid_t reaped_ = 0;
    int reapedStatus_ = 0;
    pid_t gone_ = 0;
};

}  // namespace setup

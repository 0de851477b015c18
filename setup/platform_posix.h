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

    const char* DirectoryDelimiters() const override { return "/"; }
    bool ProgramPath(rtl::String& path) override;
    rtl::String ProgramFileToRead(const rtl::String& programPath) override;
    // A new directory for this run alone, in $TMPDIR when that names an
    // absolute directory, else in /tmp. Raises ESetupError when other users
    // could change that directory's entries (not sticky, not ours).
    bool TempPath(rtl::String& directory) override;
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override;
    bool WindowsDirectory(rtl::String& directory) override;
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
    // A child that has been waited for is gone, and its id may be reused.
    pid_t reaped_ = 0;
    int reapedStatus_ = 0;
    pid_t gone_ = 0;
};

}  // namespace setup

// The launcher's platform on Windows: the system calls it was built for.
#pragma once

#include "platform.h"

namespace setup {

class Win32Platform : public Platform {
public:
    const char* DirectoryDelimiters() const override { return "\\:"; }
    bool ProgramPath(rtl::String& path) override;
    bool TempPath(rtl::String& directory) override;
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override;
    bool SystemDirectory(rtl::String& directory) override;
    void RemoveFile(const rtl::String& fileName) override;

    bool StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters, uint16_t showCommand,
                      ProcessHandle& process) override;
    bool WaitTimedOut(ProcessHandle process, uint32_t milliseconds) override;
    void PeekMessages() override;
    bool ExitCode(ProcessHandle process, int32_t& exitCode) override;
    void Terminate(ProcessHandle process) override;

    // A task-modal error box titled "Application Error".
    void ReportError(const rtl::String& reportText) override;
};

// Keeps every later DLL load to the system directory, so that a DLL planted
// beside the launcher (a downloads folder) is never loaded.
void RestrictDllSearch();

}  // namespace setup

// The launcher's platform on Windows: the wide API, with paths held as UTF-8.
#pragma once

#include "platform.h"

namespace setup {

class Win32Platform : public Platform {
public:
    const char* DirectoryDelimiters() const override { return "\\:"; }
    bool ProgramPath(rtl::String& path) override;
    // A new directory for this run alone in the user's temporary directory.
    // Raises ESetupError with the system's reason when it cannot be made.
    bool TempPath(rtl::String& directory) override;
    bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) override;
    bool WindowsDirectory(rtl::String& directory) override;
    void RemoveFile(const rtl::String& fileName) override;
    void RemoveRunDirectory() override;

    StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                             uint16_t showCommand, ProcessHandle& process, rtl::String& reason) override;
    bool WaitTimedOut(ProcessHandle process, uint32_t milliseconds) override;
    void PeekMessages() override;
    bool ExitCode(ProcessHandle process, int32_t& exitCode) override;
    void Terminate(ProcessHandle process) override;

    // A task-modal error box titled "Application Error".
    void ReportError(const rtl::String& reportText) override;

private:
    rtl::String runDirectory_;  // made by TempPath, without its separator
};

// Keeps every later DLL load to the system directory, so that a DLL planted
// beside the launcher (a downloads folder) is never loaded.
void RestrictDllSearch();

}  // namespace setup

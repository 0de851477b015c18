// The operating-system services the launcher's main sequence uses, and
// nothing else: the same sequence runs on Windows, on POSIX systems and
// against a fake in the unit tests.
#pragma once

#include <cstdint>
#include <span>

#include "rtl/exception.h"
#include "rtl/rtl_string.h"
#include "rtl/stream.h"

namespace setup {

// Identifies a started program until the launcher ends.
using ProcessHandle = intptr_t;

enum class StartResult {
    Started,
    Failed,
    Declined,  // the user said no when asked to let it run (Windows: elevation)
};

class Platform {
public:
    virtual ~Platform() = default;

    // Characters that end a directory part of a path; the first one is the
    // separator the launcher appends ("\\:" on Windows, "/" on POSIX).
    virtual const char* DirectoryDelimiters() const = 0;

    // Each query returns false when the system cannot answer it.
    // The full path of the running program file.
    virtual bool ProgramPath(rtl::String& path) = 0;
    // The name to read the running program's own file through. Where a
    // program's path can come to name another file while it runs (POSIX:
    // the file deleted or replaced), a name that reaches the running file.
    virtual rtl::String ProgramFileToRead(const rtl::String& programPath) { return programPath; }
    // The temporary directory, ending with a separator.
    virtual bool TempPath(rtl::String& directory) = 0;
    // Creates a new, empty file in directory whose name begins with prefix
    // and is not yet in use; returns its full name.
    virtual bool CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) = 0;
    // The Windows directory, or on POSIX the machine-wide directory that
    // stands in for it.
    virtual bool WindowsDirectory(rtl::String& directory) = 0;
    // How the installer file is created. Windows replaces an earlier run's
    // file: a file in use cannot be opened without sharing, so two runs never
    // share one. Where that is not so (POSIX), only a new file is taken.
    virtual rtl::FileMode InstallerFileMode() const { return rtl::FileMode::CreatePrivate; }
    // Removes a file; failures are ignored (the launcher is already failing).
    virtual void RemoveFile(const rtl::String& fileName) = 0;
    // Removes the directory that TempPath made for this run, once its files
    // are gone; nothing where the run shares the temporary directory.
    virtual void RemoveRunDirectory() {}

    // Starts fileName with the given arguments. When it does not start,
    // reason carries the system's words for why.
    virtual StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                                     uint16_t showCommand, ProcessHandle& process, rtl::String& reason) = 0;
    // Waits up to milliseconds for the program to end; true while it still runs.
    virtual bool WaitTimedOut(ProcessHandle process, uint32_t milliseconds) = 0;
    // Looks at the launcher's message queue once without removing anything.
    virtual void PeekMessages() = 0;
    virtual bool ExitCode(ProcessHandle process, int32_t& exitCode) = 0;
    virtual void Terminate(ProcessHandle process) = 0;

    // The report of an error that ends the run (reportText names the error's
    // class and carries its message).
    virtual void ReportError(const rtl::String& reportText) = 0;
};

}  // namespace setup

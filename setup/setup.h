// The launcher: copies the archive carried at a fixed offset of its own file
// into a data file, expands the installer out of it, starts the installer
// with two switches and waits for it. Everything here reaches the system
// only through a Platform.
#pragma once

#include <cstdint>
#include <span>

#include "platform.h"
#include "rtl/exception.h"
#include "rtl/raise.h"
#include "rtl/rtl_string.h"

namespace setup {

constexpr char kDataFilePrefix[] = "ZRI";
constexpr char kInstallerFileName[] = "ZRInstall.exe";
constexpr uint16_t kShowNormal = 1;  // SW_SHOWNORMAL
constexpr uint32_t kWaitSliceMs = 100;

// Setup's own exit codes. Once the installer has run, Setup exits with the
// installer's exit code instead.
constexpr int kExitFailed = 1;
// The user declined to let the installer run (ERROR_CANCELLED's number).
constexpr int kExitDeclined = 1223;

// The launcher's own failures (the system's queries, a damaged payload, an
// archive without installer).
RTL_DECLARE_EXCEPTION(ESetupError, rtl::Exception);

struct LauncherState {
    rtl::String SourcePath;
    rtl::String DataPath;
    rtl::String InstallerPath;
    int32_t PayloadLength = 0;
    // The files this run created, removed again when it fails before the
    // installer starts; from its start on they are the installer's.
    bool DataFileCreated = false;
    bool InstallerFileCreated = false;
    bool InstallerStarted = false;  // and with it the run's directory is the installer's
    int ExitCode = kExitFailed;  // what the run ends with when it does not fail
};

// A new empty file in the temporary directory, named with the data prefix.
rtl::String TempDataFileName(Platform& platform);
// The system's directory, always ending with the separator.
rtl::String WindowsDirectory(Platform& platform);
// Everything of path up to and including its last directory delimiter.
rtl::String DirectoryPart(const Platform& platform, const rtl::String& path);

// Waits for a started program to end, answering the launcher's message
// queue meanwhile; false when its exit code cannot be read.
bool WaitForProgram(Platform& platform, ProcessHandle process, int32_t& exitCode);
// The parameters as one command-line text: each in double quotes, separated
// by one space. Paths go in unchanged.
rtl::String ParameterText(std::span<const rtl::String> parameters);

// The whole run up to the installer's end; raises on every failure, and
// sets state.ExitCode otherwise.
void MainSequence(Platform& platform, LauncherState& state);
// The program: the main sequence with the error report. Returns the exit
// code: the installer's, kExitDeclined, or kExitFailed after the report
// (built without exceptions, a failed run ends the process right after the
// report instead).
int RunSetup(Platform& platform);
// What the error report says: the error's class and module, then its message.
rtl::String ErrorReportText(const char* className, const char* message, const rtl::String& modulePath,
                            const Platform& platform);

}  // namespace setup

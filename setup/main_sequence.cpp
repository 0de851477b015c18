// The launcher's run from its own file to the installer's end, and the
// report of an error that ends it.
#include <memory>
#include <new>

#include "instcompress_intf.h"
#include "rtl/byte_order.h"
#include "rtl/raise.h"
#include "rtl/stream.h"
#include "setup.h"
#include "setup_layout.h"

namespace setup {

namespace {

// Copies the archive that follows the payload length into the data file.
int32_t CopyPayload(const rtl::String& ownFile, rtl::TFileStream& data) {
    rtl::TFileStream own(ownFile.c_str(), rtl::FileMode::OpenReadShared);
    own.SetPosition(instcompress::kSetupPayloadOffset);
    // A file that ends early leaves the missing high-order bytes 0.
    uint8_t lengthBytes[instcompress::kSetupPayloadLengthSize] = {};
    own.Read(lengthBytes, sizeof lengthBytes);
    auto length = static_cast<int32_t>(rtl::LoadLE32(lengthBytes));
    if (length < 0) rtl::Raise<ESetupError>("Damaged setup: negative payload length");
    data.CopyFrom(own, length);
    return length;
}

// Creates the installer file in the system directory or, when that fails,
// beside the data file; InstallerPath names the file created.
std::unique_ptr<rtl::TFileStream> CreateInstallerFile(const Platform& platform, LauncherState& state) {
    auto installer =
        std::make_unique<rtl::TFileStream>(state.InstallerPath.c_str(), platform.InstallerFileMode(), std::nothrow);
    if (installer->IsOpen()) return installer;
    state.InstallerPath = DirectoryPart(platform, state.DataPath) + kInstallerFileName;
    return std::make_unique<rtl::TFileStream>(state.InstallerPath.c_str(), platform.InstallerFileMode());
}

// A damaged or empty installer is never started: the failure removes it.
// The archive is read from the data file this run created and still holds
// open; reopened by name it could be another file by now.
void ExpandInstallerFile(Platform& platform, LauncherState& state, rtl::TFileStream& data) {
    std::unique_ptr<rtl::TFileStream> installer = CreateInstallerFile(platform, state);
    state.InstallerFileCreated = true;
    const char* entryName = instcompress::kSetupInstallerEntryName;
    data.SetPosition(0);
    int32_t found = instcompress::ExpandInstaller(data, *installer, entryName, {});
    if (found == 0) rtl::Raise<ESetupError>(rtl::String("The setup data holds no installer (") + entryName + ")");
    if (installer->Size() == 0)
        rtl::Raise<ESetupError>(rtl::String("The setup data's installer is empty (") + entryName + ")");
}

// The files of a run that does not reach its installer.
void RemoveRunFiles(Platform& platform, LauncherState& state) {
    if (state.InstallerFileCreated) platform.RemoveFile(state.InstallerPath);
    if (state.DataFileCreated) platform.RemoveFile(state.DataPath);
    state.DataFileCreated = state.InstallerFileCreated = false;
    if (!state.InstallerStarted) platform.RemoveRunDirectory();
}

// Starts the installer and waits for it. From its start on, the run's files
// are the installer's to remove.
void RunInstaller(Platform& platform, LauncherState& state) {
    const rtl::String parameters[] = {"/SOURCE=" + state.SourcePath, "/DATA=" + state.DataPath};
    ProcessHandle process = 0;
    rtl::String reason;
    switch (platform.StartProgram(state.InstallerPath, parameters, kShowNormal, process, reason)) {
        case StartResult::Started:
            break;
        case StartResult::Declined:  // the user's own choice: no report
            RemoveRunFiles(platform, state);
            state.ExitCode = kExitDeclined;
            return;
        case StartResult::Failed:
            rtl::Raise<ESetupError>(rtl::String("Cannot start the installer ") + state.InstallerPath + ": " + reason);
    }
    state.DataFileCreated = state.InstallerFileCreated = false;
    state.InstallerStarted = true;
    int32_t exitCode = 0;
    if (!WaitForProgram(platform, process, exitCode))
        rtl::Raise<ESetupError>("The installer ended without an exit code");
    state.ExitCode = exitCode;
}

struct Run {
    Platform& platform;
    LauncherState state;
};

void RunMainSequence(void* context) {
    auto& run = *static_cast<Run*>(context);
    MainSequence(run.platform, run.state);
}

// The one way a failed run ends: the files it opened are closed by now.
void OnFailure(void* context, const char* className, const char* message) {
    auto& run = *static_cast<Run*>(context);
    RemoveRunFiles(run.platform, run.state);
    run.platform.ReportError(ErrorReportText(className, message, run.state.SourcePath, run.platform));
}

const char* FileNamePart(const Platform& platform, const rtl::String& path) {
    return path.c_str() + DirectoryPart(platform, path).size();
}

}  // namespace

void MainSequence(Platform& platform, LauncherState& state) {
    if (!platform.ProgramPath(state.SourcePath) || state.SourcePath.empty())
        rtl::Raise<ESetupError>("Cannot find the program's own file");
    state.DataPath = TempDataFileName(platform);
    state.DataFileCreated = true;
    state.InstallerPath = WindowsDirectory(platform) + kInstallerFileName;
    {
        rtl::TFileStream data(state.DataPath.c_str(), rtl::FileMode::CreatePrivate);
        state.PayloadLength = CopyPayload(platform.ProgramFileToRead(state.SourcePath), data);
        ExpandInstallerFile(platform, state, data);
    }  // closed: the installer opens it by name
    RunInstaller(platform, state);
}

int RunSetup(Platform& platform) {
    Run run{platform, {}};
    return rtl::RunGuarded(RunMainSequence, OnFailure, &run) ? run.state.ExitCode : kExitFailed;
}

rtl::String ErrorReportText(const char* className, const char* message, const rtl::String& modulePath,
                            const Platform& platform) {
    rtl::String text = rtl::String("Exception ") + className;
    if (!modulePath.empty()) text += rtl::String(" in module ") + FileNamePart(platform, modulePath);
    text += ".\n";
    text += message;
    return text;
}

}  // namespace setup

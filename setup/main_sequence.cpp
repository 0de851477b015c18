// The launcher's run from its own file to the installer's end, and the
// report of an error that ends it.
#include <memory>
#include <new>

#include "byte_order.h"
#include "instcompress_intf.h"
#include "rtl/raise.h"
#include "rtl/stream.h"
#include "setup.h"

namespace setup {

namespace {

// Copies the archive that follows the payload length into the data file.
// Both files are closed on every path, the data file first.
int32_t CopyPayload(const rtl::String& sourcePath, const rtl::String& dataPath) {
    rtl::TFileStream own(sourcePath.c_str(), rtl::FileMode::OpenReadShared);
    rtl::TFileStream data(dataPath.c_str(), rtl::FileMode::CreatePrivate);
    own.SetPosition(kPayloadOffset);
    // A file that ends early leaves the missing high-order bytes 0.
    uint8_t lengthBytes[4] = {};
    own.Read(lengthBytes, sizeof lengthBytes);
    auto length = static_cast<int32_t>(instcompress::LoadLE32(lengthBytes));
    if (length < 0) rtl::Raise<ESetupError>("Damaged setup: negative payload length");
    data.CopyFrom(own, length);
    return length;
}

// Creates the installer file in the system directory or, when that fails,
// beside the data file; InstallerPath names the file created.
std::unique_ptr<rtl::TFileStream> CreateInstallerFile(const Platform& platform, LauncherState& state) {
    auto installer =
        std::make_unique<rtl::TFileStream>(state.InstallerPath.c_str(), rtl::FileMode::CreatePrivate, std::nothrow);
    if (installer->IsOpen()) return installer;
    state.InstallerPath = DirectoryPart(platform, state.DataPath) + kInstallerFileName;
    return std::make_unique<rtl::TFileStream>(state.InstallerPath.c_str(), rtl::FileMode::CreatePrivate);
}

// A damaged or empty installer is never started: a failure from here on
// removes the files of this run (OnFailure).
void ExpandInstallerFile(Platform& platform, LauncherState& state) {
    std::unique_ptr<rtl::TFileStream> installer = CreateInstallerFile(platform, state);
    state.RemoveFilesOnFailure = true;
    instcompress::ExpandInstaller(state.DataPath.c_str(), *installer, kInstallerEntryName, {});
    if (installer->Size() == 0)
        rtl::Raise<ESetupError>(rtl::String("The setup data holds no installer (") + kInstallerEntryName + ")");
    state.RemoveFilesOnFailure = false;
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
    if (run.state.RemoveFilesOnFailure) {
        run.platform.RemoveFile(run.state.InstallerPath);
        run.platform.RemoveFile(run.state.DataPath);
    }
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
    state.InstallerPath = WindowsDirectory(platform) + kInstallerFileName;
    state.PayloadLength = CopyPayload(state.SourcePath, state.DataPath);
    ExpandInstallerFile(platform, state);
    const rtl::String parameters[] = {"/SOURCE=" + state.SourcePath, "/DATA=" + state.DataPath};
    RunAndWait(platform, state.InstallerPath, parameters, kShowNormal, true);
}

int RunSetup(Platform& platform) {
    Run run{platform, {}};
    return rtl::RunGuarded(RunMainSequence, OnFailure, &run) ? 0 : 1;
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

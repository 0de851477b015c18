// Starting the installer and waiting for it.
#include "setup.h"

namespace setup {

int32_t RunAndWait(Platform& platform, const rtl::String& fileName, std::span<const rtl::String> parameters,
                   uint16_t showCommand, bool wait) {
    ProcessHandle process = 0;
    if (!platform.StartProgram(fileName, parameters, showCommand, process)) return -1;
    if (!wait) return 0;
    // The peek keeps the launcher's queue answered, so the system does not
    // take it for hung while the installer runs.
    while (platform.WaitTimedOut(process, kWaitSliceMs)) platform.PeekMessages();
    int32_t exitCode = 0;
    bool ok = platform.ExitCode(process, exitCode);
    platform.Terminate(process);
    return ok ? exitCode : -1;
}

rtl::String ParameterText(std::span<const rtl::String> parameters) {
    rtl::String text;
    for (const rtl::String& parameter : parameters) {
        if (!text.empty()) text += ' ';
        text += '"';
        text += parameter;
        text += '"';
    }
    return text;
}

}  // namespace setup

// Waiting for the installer, and the text of its parameters.
#include "setup.h"

namespace setup {

bool WaitForProgram(Platform& platform, ProcessHandle process, int32_t& exitCode) {
    // The peek keeps the launcher's queue answered, so the system does not
    // take it for hung while the installer runs.
    while (platform.WaitTimedOut(process, kWaitSliceMs)) platform.PeekMessages();
    bool ok = platform.ExitCode(process, exitCode);
    platform.Terminate(process);
    return ok;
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

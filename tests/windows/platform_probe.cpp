// The launcher's run on the Windows platform with a temporary directory of
// any length: wine 8 cannot start Setup.exe from a path past 260 characters,
// so this program runs the same sequence over the same platform in its
// stead. Its own path is the Setup file named first, the Windows directory
// the one named second, and the installer is not started: its path and
// parameters go to standard output, one a line, in UTF-8, and so does a
// report. The exit code is the launcher's.
//   zr_platform_probe <Setup file> <Windows directory>
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "platform_win32.h"
#include "rtl/wide_text.h"
#include "setup.h"

namespace {

void WriteLine(const rtl::String& text) {
    rtl::String line = text;
    line += '\n';
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
}

class ProbePlatform : public setup::Win32Platform {
public:
    ProbePlatform(rtl::String setupFile, rtl::String windowsDirectory)
        : setupFile_(std::move(setupFile)), windowsDirectory_(std::move(windowsDirectory)) {}

    bool ProgramPath(rtl::String& path) override {
        path = setupFile_;
        return true;
    }
    bool WindowsDirectory(rtl::String& directory) override {
        directory = windowsDirectory_;
        return true;
    }
    setup::StartResult StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters, uint16_t,
                                    setup::ProcessHandle& process, rtl::String&) override {
        WriteLine(fileName);
        for (const rtl::String& parameter : parameters) WriteLine(parameter);
        process = 0;
        return setup::StartResult::Started;
    }
    bool WaitTimedOut(setup::ProcessHandle, uint32_t) override { return false; }
    bool ExitCode(setup::ProcessHandle, int32_t& exitCode) override {
        exitCode = 0;
        return true;
    }
    void Terminate(setup::ProcessHandle) override {}
    void ReportError(const rtl::String& reportText) override { WriteLine("report: " + reportText); }

private:
    rtl::String setupFile_, windowsDirectory_;
};

rtl::String Utf8(const wchar_t* text) { return rtl::WideToUtf8(text, std::wcslen(text)); }

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count != 3) return 2;
    ProbePlatform platform(Utf8(args[1]), Utf8(args[2]));
    return setup::RunSetup(platform);
}

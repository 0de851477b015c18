// Runs a program with TEMP and TMP set, for the launcher's wine tests: wine
// takes a program's temporary directory from the registry, not from the
// host's environment, but a child inherits its parent's. Waits for the
// program and exits with its exit code.
//   zr_with_temp <temporary directory> <program> [arguments...]
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count < 3) return 2;
    ::SetEnvironmentVariableW(L"TEMP", args[1]);
    ::SetEnvironmentVariableW(L"TMP", args[1]);
    std::wstring commandLine;
    for (int i = 2; i < count; ++i) commandLine += (i > 2 ? L" \"" : L"\"") + std::wstring(args[i]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(args[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return 3;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 4;
    ::GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}

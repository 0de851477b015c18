// Stands in for the installer in the launcher's wine tests. It waits a
// little, so that a launcher that does not wait for it ends first, then
// writes its own path and its command line to the file that
// ZR_STANDIN_LOG names, and exits with a code of its own.
#include <windows.h>

namespace {

constexpr UINT kOwnExitCode = 42;
constexpr DWORD kRunMs = 400;

void WriteLine(HANDLE file, const char* text) {
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(::lstrlenA(text)), &written, nullptr);
    ::WriteFile(file, "\n", 1, &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char logPath[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableA("ZR_STANDIN_LOG", logPath, sizeof logPath);
    if (n == 0 || n >= sizeof logPath) return 3;
    ::Sleep(kRunMs);
    char ownPath[MAX_PATH];
    n = ::GetModuleFileNameA(nullptr, ownPath, sizeof ownPath);
    if (n == 0 || n >= sizeof ownPath) return 4;
    HANDLE log = ::CreateFileA(logPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 5;
    WriteLine(log, ownPath);
    WriteLine(log, ::GetCommandLineA());
    ::CloseHandle(log);
    return kOwnExitCode;
}

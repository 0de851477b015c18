#include "platform_win32.h"

#include <windows.h>
#include <shellapi.h>

#include "setup.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace setup {

namespace {

HANDLE AsHandle(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }

// A result of 0 is a failure; one as large as the buffer means the text did
// not fit (the calls then return the size they need).
bool FitsBuffer(DWORD length, DWORD bufferSize) { return length > 0 && length < bufferSize; }

}  // namespace

bool Win32Platform::ProgramPath(rtl::String& path) {
    char buffer[MAX_PATH + 1];
    DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (!FitsBuffer(n, sizeof buffer)) return false;
    path = rtl::String(buffer, n);
    return true;
}

bool Win32Platform::TempPath(rtl::String& directory) {
    char buffer[256];
    DWORD n = ::GetTempPathA(255, buffer);
    if (!FitsBuffer(n, 256)) return false;
    directory = rtl::String(buffer, n);
    return true;
}

bool Win32Platform::CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) {
    char buffer[MAX_PATH];
    if (::GetTempFileNameA(directory.c_str(), prefix, 0, buffer) == 0) return false;
    fileName = buffer;
    return true;
}

bool Win32Platform::SystemDirectory(rtl::String& directory) {
    char buffer[MAX_PATH + 1];
    UINT n = ::GetWindowsDirectoryA(buffer, MAX_PATH);
    if (!FitsBuffer(n, MAX_PATH)) return false;
    directory = rtl::String(buffer, n);
    return true;
}

void Win32Platform::RemoveFile(const rtl::String& fileName) { ::DeleteFileA(fileName.c_str()); }

bool Win32Platform::StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                                 uint16_t showCommand, ProcessHandle& process) {
    rtl::String parameterText = ParameterText(parameters);
    static const char kNoDirectory[] = "";
    SHELLEXECUTEINFOA info;
    ::ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    info.lpVerb = "Open";
    info.lpFile = fileName.c_str();
    info.lpParameters = parameterText.c_str();
    info.lpDirectory = kNoDirectory;
    info.nShow = showCommand;
    if (!::ShellExecuteExA(&info)) return false;
    process = reinterpret_cast<ProcessHandle>(info.hProcess);
    return true;
}

bool Win32Platform::WaitTimedOut(ProcessHandle process, uint32_t milliseconds) {
    return ::WaitForSingleObject(AsHandle(process), milliseconds) == WAIT_TIMEOUT;
}

void Win32Platform::PeekMessages() {
    MSG message;
    ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

bool Win32Platform::ExitCode(ProcessHandle process, int32_t& exitCode) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(AsHandle(process), &code)) return false;
    exitCode = static_cast<int32_t>(code);
    return true;
}

void Win32Platform::Terminate(ProcessHandle process) { ::TerminateProcess(AsHandle(process), 0); }

void Win32Platform::ReportError(const rtl::String& reportText) {
    ::MessageBoxA(nullptr, reportText.c_str(), "Application Error", MB_TASKMODAL | MB_ICONERROR | MB_OK);
}

void RestrictDllSearch() {
    // Looked up by name: systems before Windows 8 without the update that
    // brought it lack the call, and the launcher must still start there.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace setup

// Stands in for the installer in the launcher's wine tests. It waits a
// little, so that a launcher that does not wait for it ends first, then
// appends its own path and its command line (UTF-8, from the wide API) to
// the file that ZR_STANDIN_LOG names, and exits with ZR_STANDIN_EXIT, or 42.
// Set, ZR_STANDIN_LOAD names a DLL it loads by name, as installers do, and
// ZR_STANDIN_NESTED a Setup it runs and waits for first (a prerequisite),
// logging "nested exit N".
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

constexpr UINT kOwnExitCode = 42;
constexpr DWORD kRunMs = 400;

std::wstring Variable(const wchar_t* name) {
    wchar_t value[4096];
    DWORD n = ::GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

void AppendLine(const std::wstring& logPath, const std::wstring& text) {
    HANDLE log = ::CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) ::ExitProcess(5);
    std::wstring line = text + L"\n";
    int size = static_cast<int>(line.size());
    std::string utf8(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, line.data(), size, nullptr, 0, nullptr,
                                                               nullptr)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), size, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(log, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(log);
}

DWORD RunNested(std::wstring setup) {
    ::SetEnvironmentVariableW(L"ZR_STANDIN_NESTED", nullptr);  // it starts a stand-in too
    std::wstring commandLine = L"\"" + setup + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(setup.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return 0xFFFFFFFFu;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFFu;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::wstring logPath = Variable(L"ZR_STANDIN_LOG");
    if (logPath.empty()) return 3;
    std::wstring exitText = Variable(L"ZR_STANDIN_EXIT");
    UINT exitCode = exitText.empty() ? kOwnExitCode : static_cast<UINT>(std::wcstoul(exitText.c_str(), nullptr, 10));
    std::wstring dll = Variable(L"ZR_STANDIN_LOAD");
    if (!dll.empty()) ::LoadLibraryW(dll.c_str());
    std::wstring nested = Variable(L"ZR_STANDIN_NESTED");
    if (!nested.empty()) AppendLine(logPath, L"nested exit " + std::to_wstring(RunNested(nested)));
    ::Sleep(kRunMs);
    wchar_t ownPath[32768];
    DWORD n = ::GetModuleFileNameW(nullptr, ownPath, 32768);
    if (n == 0 || n >= 32768) return 4;
    AppendLine(logPath, std::wstring(ownPath, n));
    AppendLine(logPath, ::GetCommandLineW());
    return static_cast<int>(exitCode);
}

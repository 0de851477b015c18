#include "platform_win32.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "rtl/wide_text.h"
#include "setup.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace setup {

namespace {

HANDLE AsHandle(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }

rtl::WideString ApiPath(const rtl::String& path) {
    rtl::WideString apiPath;
    rtl::ApiPath(path, rtl::LongForm::WhereNeeded, apiPath);  // left empty on failure, which every call refuses
    return apiPath;
}

// Runs a query that fills a buffer of the given size and returns the length
// it wrote; when the buffer is too small it returns the size it needs (or,
// GetModuleFileNameW, the buffer's own size), and 0 on failure. The buffer
// grows until the answer fits.
template <class Query>
bool QueryText(Query query, rtl::String& text) {
    constexpr size_t kMostCharacters = 65536;  // twice the longest path Windows holds
    rtl::WideString buffer;
    for (size_t size = MAX_PATH + 1; size <= kMostCharacters;) {
        buffer.resize(size);
        DWORD n = query(buffer.data(), static_cast<DWORD>(size));
        if (n == 0) return false;
        if (n < size) {
            text = rtl::WideToUtf8(buffer.c_str(), n);
            return !text.empty();
        }
        size = n > size ? n : size * 2;
    }
    return false;
}

// A name in directory that no run has used yet: prefix, eight hexadecimal
// digits, suffix. make creates it and fails when the name exists.
template <class Make>
bool MakeUnique(const rtl::String& directory, const char* prefix, const char* suffix, Make make, rtl::String& path) {
    constexpr uint32_t kTries = 256;
    constexpr char kDigits[] = "0123456789ABCDEF";
    uint32_t seed = ::GetTickCount() ^ (static_cast<uint32_t>(::GetCurrentProcessId()) << 16);
    for (uint32_t attempt = 0; attempt < kTries; ++attempt) {
        uint32_t number = seed + attempt * 0x9E3779B9u;  // spreads the tries, wrapping
        char hex[9] = {};
        for (int i = 7; i >= 0; --i, number >>= 4) hex[i] = kDigits[number & 0xFu];
        path = directory + prefix;
        path += hex;
        path += suffix;
        rtl::WideString apiPath = ApiPath(path);
        if (apiPath.empty()) {
            ::SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        if (make(apiPath.c_str())) return true;
        DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// GetTempPathW answers only up to MAX_PATH characters: a longer TMP or
// TEMP is read where GetTempPathW reads it, in that order.
bool SharedTempPath(rtl::String& directory) {
    if (QueryText([](wchar_t* buffer, DWORD size) { return ::GetTempPathW(size, buffer); }, directory)) return true;
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
        auto variable = [name](wchar_t* buffer, DWORD size) { return ::GetEnvironmentVariableW(name, buffer, size); };
        if (QueryText(variable, directory)) return true;
    }
    return false;
}

}  // namespace

bool Win32Platform::ProgramPath(rtl::String& path) {
    return QueryText([](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); }, path);
}

// The user's temporary directory is shared by every program the user runs:
// a fixed name there collides with another Setup's (one started by an
// installer, or a second double-click), and a DLL lying there would be
// loaded by an installer started from it. Each run gets a new directory.
bool Win32Platform::TempPath(rtl::String& directory) {
    rtl::String shared;
    if (!SharedTempPath(shared)) return false;
    if (shared.back() != '\\') shared += '\\';
    rtl::String made;
    auto createDirectory = [](const wchar_t* path) { return ::CreateDirectoryW(path, nullptr) != 0; };
    if (!MakeUnique(shared, kDataFilePrefix, "", createDirectory, made)) {
        DWORD error = ::GetLastError();
        rtl::Raise<ESetupError>(rtl::String("Cannot create a directory in ") + shared + ": " +
                                rtl::SystemErrorText(error));
    }
    runDirectory_ = made;
    directory = made + "\\";
    return true;
}

void Win32Platform::RemoveRunDirectory() {
    if (!runDirectory_.empty()) ::RemoveDirectoryW(ApiPath(runDirectory_).c_str());
}

// Named as GetTempFileName names its files, which it cannot make in a
// directory whose path is longer than MAX_PATH - 14.
bool Win32Platform::CreateTempFile(const rtl::String& directory, const char* prefix, rtl::String& fileName) {
    auto createFile = [](const wchar_t* path) {
        HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        ::CloseHandle(file);
        return true;
    };
    return MakeUnique(directory, prefix, ".TMP", createFile, fileName);
}

bool Win32Platform::WindowsDirectory(rtl::String& directory) {
    return QueryText([](wchar_t* buffer, DWORD size) { return ::GetWindowsDirectoryW(buffer, size); }, directory);
}

void Win32Platform::RemoveFile(const rtl::String& fileName) { ::DeleteFileW(ApiPath(fileName).c_str()); }

StartResult Win32Platform::StartProgram(const rtl::String& fileName, std::span<const rtl::String> parameters,
                                        uint16_t showCommand, ProcessHandle& process, rtl::String& reason) {
    rtl::WideString file = ApiPath(fileName), parameterText;
    if (file.empty() || !rtl::Utf8ToWide(ParameterText(parameters), parameterText)) {
        reason = rtl::SystemErrorText(ERROR_INVALID_NAME);
        return StartResult::Failed;
    }
    // The shell may hand the start to COM objects, and asks its callers to
    // have COM set up so.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    static const wchar_t kNoDirectory[] = L"";
    SHELLEXECUTEINFOW info;
    ::ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    // The launcher reports a failure itself, once.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = L"Open";
    info.lpFile = file.c_str();
    info.lpParameters = parameterText.c_str();
    info.lpDirectory = kNoDirectory;
    info.nShow = showCommand;
    if (!::ShellExecuteExW(&info)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_CANCELLED) return StartResult::Declined;
        reason = rtl::SystemErrorText(error);
        return StartResult::Failed;
    }
    process = reinterpret_cast<ProcessHandle>(info.hProcess);
    return StartResult::Started;
}

bool Win32Platform::WaitTimedOut(ProcessHandle process, uint32_t milliseconds) {
    return ::WaitForSingleObject(AsHandle(process), milliseconds) == WAIT_TIMEOUT;
}

void Win32Platform::PeekMessages() {
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

bool Win32Platform::ExitCode(ProcessHandle process, int32_t& exitCode) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(AsHandle(process), &code)) return false;
    exitCode = static_cast<int32_t>(code);
    return true;
}

void Win32Platform::Terminate(ProcessHandle process) { ::TerminateProcess(AsHandle(process), 0); }

void Win32Platform::ReportError(const rtl::String& reportText) {
    constexpr UINT kStyle = MB_TASKMODAL | MB_ICONERROR | MB_OK;
    rtl::WideString text;
    if (rtl::Utf8ToWide(reportText, text))
        ::MessageBoxW(nullptr, text.c_str(), L"Application Error", kStyle);
    else  // bytes that are no UTF-8 still get shown
        ::MessageBoxA(nullptr, reportText.c_str(), "Application Error", kStyle);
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

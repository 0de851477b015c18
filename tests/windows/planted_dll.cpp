// A DLL planted beside the launcher in the wine tests, under the name of one
// that the system loads while the launcher runs. Loaded, it leaves a mark:
// the file that ZR_PLANTED_MARKER names.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char marker[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableA("ZR_PLANTED_MARKER", marker, sizeof marker);
    if (n == 0 || n >= sizeof marker) return TRUE;
    HANDLE file = ::CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return TRUE;
}

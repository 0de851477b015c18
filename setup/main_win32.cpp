// The launcher's entry on Windows. It reads no arguments and shows no window
// of its own.
#include <windows.h>

#include "platform_win32.h"
#include "setup.h"

extern "C" int WinMainCRTStartup();

// The program's entry point (set at link time): the DLL search is narrowed
// before the C runtime starts, so nothing that runs later loads a planted DLL.
extern "C" int SetupEntry() {
    setup::RestrictDllSearch();
    return WinMainCRTStartup();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    setup::Win32Platform platform;
    return setup::RunSetup(platform);
}

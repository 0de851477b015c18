// The launcher's entry on Windows and the little of a C runtime start it
// needs. Setup.exe must end before its payload at 49152 bytes; the C
// runtime's own start-up code would take a good part of that, so the
// program starts here instead:
// it narrows the DLL search before anything else runs, runs the launcher
// and ends the process with its exit code. The launcher's globals are all
// initialised at compile time, so no static constructor needs running (the
// launcher file check refuses a program that has one).
// It reads no arguments and shows no window of its own.
#include <windows.h>

#include "platform_win32.h"
#include "setup.h"

// The process ends with ExitProcess and nothing needs to run at exit; this
// also keeps the C library's atexit, which would need start-up relocations,
// out of the program.
extern "C" int atexit(void (*)(void)) { return 0; }

extern "C" void SetupEntry() {
    setup::RestrictDllSearch();
    setup::Win32Platform platform;
    ::ExitProcess(static_cast<UINT>(setup::RunSetup(platform)));
}

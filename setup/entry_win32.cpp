// The launcher's entry on Windows and the little of a C runtime start it
// needs. Setup.exe must end before its payload at 49152 bytes; the C
// runtime's own start-up code and the C++ runtime's verbose terminate
// handler would take a fifth of that, so the program starts here instead:
// it narrows the DLL search before anything else runs, runs the static
// constructors, runs the launcher and ends the process with its exit code.
// It reads no arguments and shows no window of its own.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "platform_win32.h"
#include "setup.h"

extern "C" void __main();  // runs the static constructors once

// The process ends with ExitProcess and nothing needs to run at exit; this
// also keeps the C library's atexit, which would need start-up relocations,
// out of the program.
extern "C" int atexit(void (*)(void)) { return 0; }

// The default handler prints the exception's demangled type, which links the
// demangler and printf. Every error ends in the launcher's own report, so
// terminate means a broken program: end it at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// An array new whose size overflows calls this; the runtime's own brings in
// the bad_cast and bad_typeid classes with it. It is an allocation failure
// like any other to the launcher.
extern "C" [[noreturn]] void __cxa_throw_bad_array_new_length() { throw std::bad_alloc(); }

extern "C" void SetupEntry() {
    setup::RestrictDllSearch();
    __main();
    setup::Win32Platform platform;
    ::ExitProcess(static_cast<UINT>(setup::RunSetup(platform)));
}

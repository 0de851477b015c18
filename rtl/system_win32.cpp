/*
 * Maps the system services onto the matching Win32 calls.
 */
#include <windows.h>

#include "system.h"

namespace rtl {

uint32_t TickCount() { return ::GetTickCount(); }

void GiveUpTimeSlice() { ::Sleep(0); }

void ExitProgram(int code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace rtl

#include <windows.h>

#include "system.h"

namespace rtl {

uint32_t TickCount() { return ::GetTickCount(); }

void GiveUpTimeSlice() { ::Sleep(0); }

}  // namespace rtl

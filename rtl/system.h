// The few operating-system services the engine needs besides files.
#pragma once

#include <cstdint>

namespace rtl {

// Milliseconds since some fixed point; wraps.
uint32_t TickCount();
// Gives the processor to other threads once (a zero-length sleep).
void GiveUpTimeSlice();
// Ends the process at once with this exit code.
[[noreturn]] void ExitProgram(int code);

}  // namespace rtl

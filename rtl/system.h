// The few operating-system services the engine needs besides files.
#pragma once

#include <cstdint>

namespace rtl {

// Milliseconds since some fixed point; wraps.
uint32_t TickCount();
// Gives the processor to other threads once (a zero-length sleep).
void GiveUpTimeSlice();

}  // namespace rtl

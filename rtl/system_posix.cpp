#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include "system.h"

namespace rtl {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void GiveUpTimeSlice() { sched_yield(); }

void ExitProgram(int code) { exit(code); }

}  // namespace rtl

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "system.h"

namespace rtl {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void GiveUpTimeSlice() { sched_yield(); }

// Called only after a failure, from inside the failing code: no static
// destructor may run there, and nothing is buffered (reports are written
// whole), so the process ends without the exit handlers.
void ExitProgram(int code) { _exit(code); }

}  // namespace rtl

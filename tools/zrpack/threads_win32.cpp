// Threads on Windows: the system's own, a slim reader/writer lock and a
// condition variable.
#include <vector>

#include "failure.h"
#include "os_win32.h"
#include "threads.h"

namespace zrpack {

// Both are statically initialized and need no destroy call, so the default destructor is enough.
struct Monitor::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;

void Monitor::Lock() { ::AcquireSRWLockExclusive(&state_->lock); }
void Monitor::Unlock() { ::ReleaseSRWLockExclusive(&state_->lock); }

// Flags 0 waits in exclusive mode, matching Lock; the lock is held again on return, timeout or
// not.
void Monitor::WaitFor(int milliseconds) {
    ::SleepConditionVariableSRW(&state_->condition, &state_->lock, static_cast<DWORD>(milliseconds), 0);
}

void Monitor::NotifyAll() { ::WakeAllConditionVariable(&state_->condition); }

namespace {

// What RunWorker receives: the worker and its index together, because CreateThread passes a single
// pointer.
struct WorkerCall {
    const std::function<void(size_t)>* worker;
    size_t index;
};

DWORD WINAPI RunWorker(void* parameter) {
    auto* call = static_cast<WorkerCall*>(parameter);
    (*call->worker)(call->index);
    return 0;
}

}  // namespace

void RunAlongside(size_t workers, const std::function<void(size_t)>& worker, const std::function<void()>& main) {
    // calls is sized once before any thread starts and never grows, so each &calls[i] stays valid
    // until the threads have been waited for.
    std::vector<WorkerCall> calls(workers);
    std::vector<FileHandle> threads;
    for (size_t i = 0; i < workers; ++i) {
        calls[i] = {&worker, i};
        HANDLE thread = ::CreateThread(nullptr, 0, RunWorker, &calls[i], 0, nullptr);
        // A thread that cannot be created ends the loop; the workers already started keep running.
        if (thread == nullptr) break;
        threads.push_back(win32::Own(thread));
    }
    // Only the first CreateThread can have failed here, so GetLastError still holds its error.
    if (threads.empty()) throw Failure("cannot start a thread: " + win32::ErrorText(::GetLastError()));
    main();
    // Each thread is waited for without a time limit before calls goes out of scope.
    for (auto& thread : threads) ::WaitForSingleObject(win32::Native(thread), INFINITE);
}

size_t ProcessorCount() {
    // ALL_PROCESSOR_GROUPS counts the processors of every group, not only the current one.
    DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? count : 1;
}

}  // namespace zrpack

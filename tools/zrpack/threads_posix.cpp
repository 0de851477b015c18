// Threads on POSIX: the standard library's.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "threads.h"

namespace zrpack {

struct Monitor::State {
    std::mutex mutex;
    std::condition_variable condition;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;

void Monitor::Lock() { state_->mutex.lock(); }
void Monitor::Unlock() { state_->mutex.unlock(); }

void Monitor::WaitFor(int milliseconds) {
    // Adopts the lock the caller already holds so that wait_for can release and retake it.
    // release() then detaches it without unlocking, leaving the caller's Lock in force.
    std::unique_lock<std::mutex> held(state_->mutex, std::adopt_lock);
    state_->condition.wait_for(held, std::chrono::milliseconds(milliseconds));
    held.release();  // the caller still holds it
}

void Monitor::NotifyAll() { state_->condition.notify_all(); }

// A thread that fails to start raises system_error; that is passed on only when no thread has
// started, so main never runs in that case.
void RunAlongside(size_t workers, const std::function<void(size_t)>& worker, const std::function<void()>& main) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(worker, i);
        } catch (const std::system_error&) {
            // Once at least one thread is running, a failure to start more only ends the loop with
            // fewer workers.
            if (threads.empty()) throw;
            break;
        }
    }
    main();
    // Every thread is joined after main returns, which std::thread requires before it is
    // destroyed.
    for (auto& thread : threads) thread.join();
}

size_t ProcessorCount() {
    // hardware_concurrency may return 0 when the count is unknown, so 1 is the floor.
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace zrpack

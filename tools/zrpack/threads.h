// Threads for the packer, once for POSIX (threads_posix.cpp) and once for
// Windows (threads_win32.cpp): the mingw-w64 GCC 12 that builds zrpack.exe,
// with its win32 thread model, has no std::thread and no std::mutex.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace zrpack {

// A lock with one condition to wait on.
class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock();
    void Unlock();
    // With the lock held: waits until notified or the time has passed
    // (and may wake early), holding the lock again on return.
    void WaitFor(int milliseconds);
    void NotifyAll();

private:
    struct State;
    std::unique_ptr<State> state_;
};

class MonitorLock {
public:
    explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.Lock(); }
    ~MonitorLock() { monitor_.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& monitor_;
};

// The first failure among the threads of a run. It is recorded under the
// monitor that the threads wait on, and they are woken, so that every one
// of them sees it and ends; the run raises it again once they have.
class FirstFailure {
public:
    explicit FirstFailure(Monitor& monitor) : monitor_(monitor) {}

    // Runs body, recording what it raises.
    template <typename Body>
    void Guard(Body body) {
        try {
            body();
        } catch (...) {
            MonitorLock hold(monitor_);
            if (!error_) error_ = std::current_exception();
            monitor_.NotifyAll();
        }
    }
    // With the monitor held.
    bool Happened() const { return error_ != nullptr; }
    // Once the threads have ended.
    void RaiseIfAny() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    Monitor& monitor_;
    std::exception_ptr error_;
};

// Runs worker(0) .. worker(workers - 1) on threads of their own while main
// runs on the calling thread, and returns when all have returned. Neither
// may let an exception out. When the system gives fewer threads, fewer
// workers run (the work must not depend on each of them); when it gives
// none, this raises before anything has run.
void RunAlongside(size_t workers, const std::function<void(size_t)>& worker, const std::function<void()>& main);

// The number of processors this process may run on (at least 1).
size_t ProcessorCount();

}  // namespace zrpack

#include "parallel_read.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "parallel_pack.h"
#include "threads.h"

namespace zrpack {

namespace {

constexpr int kBarRefreshMilliseconds = 100;

// An item between being taken by a thread and being reported.
struct Slot {
    std::optional<std::string> error;
    std::function<void()> finish;
    bool done = false;
};

class Reading {
public:
    Reading(const OpenedArchive& archive, const ParallelRead& how, ProgressBar& bar)
        : archive_(archive),
          how_(how),
          bar_(bar),
          window_(std::min(kJoinWindowPerJob * how.jobs, kMostInFlight)),
          slots_(how.count),
          threadDone_(how.jobs) {
        for (size_t i = 0; i < how.count; ++i) total_ += how.size(i);
    }

    size_t Run() {
        if (how_.jobs == 1) {
            RunHere();
            return failed_;
        }
        RunAlongside(
            how_.jobs, [this](size_t thread) { fatal_.Guard([&] { Work(thread); }); },
            [this] { fatal_.Guard([&] { Report(); }); });
        fatal_.RaiseIfAny();
        return failed_;
    }

private:
    // One job: no thread to hand the items to and back, so one core is
    // spent as by a plain loop.
    void RunHere() {
        Worker worker(*this, 0, true);
        for (size_t index = 0; index < how_.count; ++index) {
            std::string shown = how_.shown(index);
            bar_.Relabel(shown, index, how_.count);
            Slot slot = worker.Perform(index);
            FinishAndReport(shown, slot);
        }
    }

    // A thread's reader, with its progress counted for the bar (and drawn
    // there when draw: on the thread that draws the bar).
    class Worker {
    public:
        Worker(Reading& run, size_t thread, bool draw)
            : run_(run), reader_(run.archive_), partial_(run.threadDone_[thread]) {
            progress_ = [this, draw](int32_t& percentageDone) {
                partial_.store(size_ * percentageDone / 100, std::memory_order_relaxed);
                if (draw) run_.ShowProgress();
            };
            reader_.Engine().SetOnShowProgress(instcompress::TShowProgressEvent::Of(&progress_));
        }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        // The work on one item.
        Slot Perform(size_t index) {
            size_ = run_.how_.size(index);
            Slot slot;
            slot.error = ErrorOf([&] { slot.finish = run_.how_.work(index, reader_); });
            partial_.store(0, std::memory_order_relaxed);
            run_.finished_.fetch_add(size_, std::memory_order_relaxed);
            return slot;
        }

    private:
        Reading& run_;
        EntryReader reader_;
        std::atomic<int64_t>& partial_;
        int64_t size_ = 0;  // of the current item
        std::function<void(int32_t&)> progress_;
    };

    void FinishAndReport(const std::string& shown, Slot& slot) {
        if (!slot.error && slot.finish) slot.error = ErrorOf(slot.finish);
        slot.finish = nullptr;  // an extracted file's leftovers go before the next is reported
        bar_.Clear();
        if (!ReportOutcome(shown, slot.error, how_.quiet, how_.okPrefix)) ++failed_;
    }

    // The next item for a thread, in item order, once the items it must
    // follow are finished; none when all are taken or the run failed.
    bool Take(size_t& index) {
        MonitorLock hold(monitor_);
        while (!fatal_.Happened() && next_ < how_.count && next_ >= reported_ + window_)
            monitor_.WaitFor(kBarRefreshMilliseconds);
        if (fatal_.Happened() || next_ == how_.count) return false;
        index = next_++;
        size_t after = how_.after(index);
        while (!fatal_.Happened() && after < index && reported_ <= after) monitor_.WaitFor(kBarRefreshMilliseconds);
        return !fatal_.Happened();
    }

    void Work(size_t thread) {
        Worker worker(*this, thread, false);
        for (size_t index; Take(index);) {
            Slot slot = worker.Perform(index);
            MonitorLock hold(monitor_);
            slots_[index] = std::move(slot);
            slots_[index].done = true;
            monitor_.NotifyAll();
        }
    }

    // Finishes and reports each item in item order as soon as it is done.
    void Report() {
        for (size_t index = 0; index < how_.count; ++index) {
            std::string shown = how_.shown(index);
            bar_.Relabel(shown, index, how_.count);
            Slot slot;
            {
                MonitorLock hold(monitor_);
                while (!fatal_.Happened() && !slots_[index].done) {
                    monitor_.WaitFor(kBarRefreshMilliseconds);
                    ShowProgress();
                }
                if (fatal_.Happened()) return;
                slot = std::move(slots_[index]);
            }
            FinishAndReport(shown, slot);
            MonitorLock hold(monitor_);
            ++reported_;
            monitor_.NotifyAll();
        }
    }

    void ShowProgress() {
        int64_t done = finished_.load(std::memory_order_relaxed);
        for (const auto& partial : threadDone_) done += partial.load(std::memory_order_relaxed);
        bar_.ShowShare(done, total_);
    }

    const OpenedArchive& archive_;
    const ParallelRead& how_;
    ProgressBar& bar_;
    size_t window_;  // items at most between being taken and being reported
    int64_t total_ = 0;
    size_t failed_ = 0;  // the reporting thread's

    Monitor monitor_;  // guards what follows
    std::vector<Slot> slots_;
    size_t next_ = 0;      // the next item to take
    size_t reported_ = 0;  // items finished and reported
    // A failure outside an item's work (no memory for a thread's engine)
    // ends the run everywhere.
    FirstFailure fatal_{monitor_};

    // Plain bytes expanded, for the bar: of items done, and of each
    // thread's current item.
    std::atomic<int64_t> finished_{0};
    std::vector<std::atomic<int64_t>> threadDone_;
};

}  // namespace

size_t ReadInParallel(const OpenedArchive& archive, const ParallelRead& how, ProgressBar& bar) {
    return Reading(archive, how, bar).Run();
}

}  // namespace zrpack

#include "parallel_pack.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "cli.h"
#include "entry_names.h"
#include "os.h"
#include "threads.h"

namespace zrpack {

namespace {

using instcompress::TArchiveEntrySource;
using instcompress::TArchiveEntryWritten;

constexpr int kBarRefreshMilliseconds = 100;
constexpr int32_t kJoinChunk = 1 << 16;
// A thread whose large entry waits for a segment that another thread runs
// writes entries of up to this size meanwhile: short enough not to hold up
// the large entry's join for long, and never segmented themselves, so that
// this never nests.
constexpr int32_t kMostBetweenSegments = 64 << 10;
static_assert(kMostBetweenSegments <= kSegmentedAbove);

// An engine and a writer of a thread's own, showing the share written of
// the entry in hand in partial (when given).
class EntryWriter {
public:
    EntryWriter(const ParallelPack& how, std::atomic<int64_t>* partial)
        : engine_(nullptr), writer_(engine_), partial_(partial) {
        if (how.prepareEngine) how.prepareEngine(engine_);
        if (partial_) engine_.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&progress_));
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    TArchiveEntryWritten Write(rtl::TStream& scratch, const TArchiveEntrySource& entry, int32_t key,
                               const rtl::String& headerMethodID) {
        size_ = entry.Size;
        engine_.SetKey(key);
        TArchiveEntryWritten written = writer_.WriteSeparateEntry(scratch, entry, headerMethodID);
        if (partial_) partial_->store(0, std::memory_order_relaxed);
        return written;
    }

private:
    instcompress::TZRInstCompress engine_;
    instcompress::TArchiveWriter writer_;
    std::atomic<int64_t>* partial_;
    int32_t size_ = 0;
    std::function<void(int32_t&)> progress_ = [this](int32_t& percentageDone) {
        partial_->store(int64_t{size_} * percentageDone / 100, std::memory_order_relaxed);
    };
};

// An entry between being taken by a thread and being joined.
struct Slot {
    std::unique_ptr<rtl::TStream> scratch;
    int64_t inMemory = 0;  // plain bytes counted against kMemoryWindow
    TArchiveEntryWritten written;
    bool done = false;
};

class Packing {
public:
    Packing(rtl::TStream& dest, const std::vector<const TArchiveEntrySource*>& order, const rtl::String& headerMethodID,
            const ParallelPack& how, ProgressBar& bar)
        : dest_(dest),
          order_(order),
          how_(how),
          bar_(bar),
          pool_(*how.segments),
          monitor_(pool_.Guard()),
          slots_(order.size()),
          scratchWindow_(std::min(kJoinWindowPerJob * how.jobs, kMostInFlight)),
          threadDone_(how.jobs),
          headerMethodID_(headerMethodID) {
        for (const auto* entry : order) total_ += entry->Size;
    }

    std::vector<TArchiveEntryWritten> Run() {
        SegmentPool::OtherWork otherWork(pool_, [this] { return WriteBetweenSegments(); });
        RunAlongside(
            how_.jobs, [this](size_t thread) { failure_.Guard([&] { Work(thread); }); },
            [this] { failure_.Guard([&] { Join(); }); });
        failure_.RaiseIfAny();
        std::vector<TArchiveEntryWritten> written;
        for (auto& slot : slots_) written.push_back(std::move(slot.written));
        return written;
    }

private:
    // An entry taken by a thread, and the plain bytes counted for it against
    // kMemoryWindow until it is joined (0: it goes into a scratch file).
    struct Taken {
        size_t index = 0;
        int64_t inMemory = 0;
    };

    // The next entry for a thread to write, or none when all are written or
    // the packing failed. Meanwhile, and while the windows are full, the
    // thread runs other entries' segments.
    bool Take(Taken& taken) {
        for (;;) {
            {
                MonitorLock hold(monitor_);
                for (;;) {
                    if (failure_.Happened() || written_ == order_.size()) return false;
                    if (pool_.HasQueued()) break;
                    if (TakeNext(taken)) return true;
                    monitor_.WaitFor(kBarRefreshMilliseconds);
                }
            }
            pool_.RunOne();
        }
    }

    // With the monitor held: takes the next entry if a window has room for it.
    bool TakeNext(Taken& taken) {
        if (next_ == order_.size()) return false;
        const int32_t size = order_[next_]->Size;
        // An empty entry still counts a byte, so that it is told from one in a
        // file.
        const int64_t memory = size > 0 ? size : 1;
        if (size <= kScratchInMemory && memoryInUse_ + memory <= kMemoryWindow &&
            next_ - joined_ < kMostWaitingInMemory) {
            memoryInUse_ += memory;
            taken = {next_++, memory};
            return true;
        }
        if (inScratch_ == scratchWindow_) return false;
        ++inScratch_;
        taken = {next_++, 0};
        return true;
    }

    void Work(size_t thread) {
        EntryWriter writer(how_, &threadDone_[thread]);
        for (Taken taken; Take(taken);) WriteEntry(writer, taken);
    }

    // Run while a large entry waits for a segment that another thread runs:
    // writes the next entry if it is small and a window has room for it.
    bool WriteBetweenSegments() {
        Taken taken;
        {
            MonitorLock hold(monitor_);
            if (failure_.Happened() || next_ == order_.size() || order_[next_]->Size > kMostBetweenSegments ||
                !TakeNext(taken))
                return false;
        }
        failure_.Guard([&] {
            EntryWriter writer(how_, nullptr);
            WriteEntry(writer, taken);
        });
        return true;
    }

    void WriteEntry(EntryWriter& writer, const Taken& taken) {
        const TArchiveEntrySource& entry = *order_[taken.index];
        std::unique_ptr<rtl::TStream> scratch;
        if (taken.inMemory > 0)
            scratch = std::make_unique<rtl::TMemoryStream>();
        else
            scratch = StreamOf(os::CreateScratchFile());
        TArchiveEntryWritten written = writer.Write(*scratch, entry, how_.keyOf(entry), headerMethodID_);
        finished_.fetch_add(entry.Size, std::memory_order_relaxed);
        MonitorLock hold(monitor_);
        Slot& slot = slots_[taken.index];
        slot.scratch = std::move(scratch);
        slot.inMemory = taken.inMemory;
        slot.written = std::move(written);
        slot.done = true;
        ++written_;
        monitor_.NotifyAll();
    }

    // Copies each entry to dest in writing order as soon as it is written.
    void Join() {
        std::vector<uint8_t> buffer(kJoinChunk);
        for (size_t index = 0; index < order_.size(); ++index) {
            bar_.Relabel(ShownEntryName(std::string(order_[index]->Name), how_.codePage), index, order_.size());
            std::unique_ptr<rtl::TStream> scratch;
            int64_t inMemory = 0;
            {
                MonitorLock hold(monitor_);
                while (!failure_.Happened() && !slots_[index].done) {
                    monitor_.WaitFor(kBarRefreshMilliseconds);
                    ShowProgress();
                }
                if (failure_.Happened()) return;
                scratch = std::move(slots_[index].scratch);
                inMemory = slots_[index].inMemory;
            }
            scratch->SetPosition(0);
            for (int32_t got; (got = scratch->Read(buffer.data(), kJoinChunk)) > 0;)
                dest_.WriteBuffer(buffer.data(), got);
            scratch.reset();
            MonitorLock hold(monitor_);
            memoryInUse_ -= inMemory;
            if (inMemory == 0) --inScratch_;
            ++joined_;
            monitor_.NotifyAll();
        }
        ShowProgress();
    }

    void ShowProgress() {
        int64_t done = finished_.load(std::memory_order_relaxed);
        for (const auto& partial : threadDone_) done += partial.load(std::memory_order_relaxed);
        bar_.ShowShare(done, total_);
    }

    rtl::TStream& dest_;
    const std::vector<const TArchiveEntrySource*>& order_;
    const ParallelPack& how_;
    ProgressBar& bar_;
    SegmentPool& pool_;
    int64_t total_ = 0;

    Monitor& monitor_;  // guards what follows
    std::vector<Slot> slots_;
    const size_t scratchWindow_;  // entries in scratch files, from being taken to
                                  // being joined
    size_t inScratch_ = 0;
    int64_t memoryInUse_ = 0;         // of the slots whose scratch is in memory
    size_t next_ = 0;                 // the next entry to take
    size_t written_ = 0;              // entries written by the threads
    size_t joined_ = 0;               // entries copied to dest
    FirstFailure failure_{monitor_};  // on any thread, ends the packing everywhere

    // Plain bytes written, for the bar: of entries done, and of each
    // thread's current entry.
    std::atomic<int64_t> finished_{0};
    std::vector<std::atomic<int64_t>> threadDone_;
    const rtl::String& headerMethodID_;
};

}  // namespace

std::vector<TArchiveEntryWritten> WriteInParallel(rtl::TStream& dest, instcompress::TArchiveWriter& writer,
                                                  const rtl::String& headerMethodID, const ParallelPack& how,
                                                  ProgressBar& bar) {
    auto order = writer.WritingOrder();
    writer.WriteArchiveHeader(dest, headerMethodID);
    return Packing(dest, order, headerMethodID, how, bar).Run();
}

}  // namespace zrpack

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
          window_(std::min(kJoinWindowPerJob * how.jobs, kMostInFlight)),
          threadDone_(how.jobs),
          headerMethodID_(headerMethodID) {
        for (const auto* entry : order) total_ += entry->Size;
    }

    std::vector<TArchiveEntryWritten> Run() {
        RunAlongside(
            how_.jobs, [this](size_t thread) { failure_.Guard([&] { Work(thread); }); },
            [this] { failure_.Guard([&] { Join(); }); });
        failure_.RaiseIfAny();
        std::vector<TArchiveEntryWritten> written;
        for (auto& slot : slots_) written.push_back(std::move(slot.written));
        return written;
    }

private:
    // The next entry for a thread to write, or none when all are written or
    // the packing failed. Meanwhile, and while the join window is full, the
    // thread runs other entries' segments.
    bool Take(size_t& index) {
        for (;;) {
            {
                MonitorLock hold(monitor_);
                for (;;) {
                    if (failure_.Happened() || written_ == order_.size()) return false;
                    if (pool_.HasQueued()) break;
                    if (next_ < order_.size() && next_ < joined_ + window_) {
                        index = next_++;
                        return true;
                    }
                    monitor_.WaitFor(kBarRefreshMilliseconds);
                }
            }
            pool_.RunOne();
        }
    }

    void Work(size_t thread) {
        instcompress::TZRInstCompress engine(nullptr);
        if (how_.prepareEngine) how_.prepareEngine(engine);
        instcompress::TArchiveWriter writer(engine);
        std::atomic<int64_t>& partial = threadDone_[thread];
        int32_t size = 0;
        auto progress = [&](int32_t& percentageDone) {
            partial.store(int64_t{size} * percentageDone / 100, std::memory_order_relaxed);
        };
        engine.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&progress));
        for (size_t index; Take(index);) {
            const TArchiveEntrySource& entry = *order_[index];
            size = entry.Size;
            std::unique_ptr<rtl::TStream> scratch;
            const int64_t inMemory = TakeMemory(entry.Size);
            if (inMemory > 0)
                scratch = std::make_unique<rtl::TMemoryStream>();
            else
                scratch = StreamOf(os::CreateScratchFile());
            engine.SetKey(how_.keyOf(entry));
            TArchiveEntryWritten written = writer.WriteSeparateEntry(*scratch, entry, headerMethodID_);
            partial.store(0, std::memory_order_relaxed);
            finished_.fetch_add(entry.Size, std::memory_order_relaxed);
            MonitorLock hold(monitor_);
            slots_[index].scratch = std::move(scratch);
            slots_[index].inMemory = inMemory;
            slots_[index].written = std::move(written);
            slots_[index].done = true;
            ++written_;
            monitor_.NotifyAll();
        }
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
            for (int32_t got; (got = scratch->Read(buffer.data(), kJoinChunk)) > 0;) dest_.WriteBuffer(buffer.data(), got);
            scratch.reset();
            MonitorLock hold(monitor_);
            memoryInUse_ -= inMemory;
            ++joined_;
            monitor_.NotifyAll();
        }
        ShowProgress();
    }

    // The plain bytes an entry's compressed form may take in memory (then
    // counted until it is joined), or 0: it goes into a scratch file.
    int64_t TakeMemory(int32_t size) {
        MonitorLock hold(monitor_);
        if (size > kScratchInMemory || memoryInUse_ + size > kMemoryWindow) return 0;
        // An empty entry still counts a byte, so that it is told from one in a file.
        const int64_t taken = size > 0 ? size : 1;
        memoryInUse_ += taken;
        return taken;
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
    const size_t window_;      // entries between being taken and being joined
    int64_t memoryInUse_ = 0;  // of the slots whose scratch is in memory
    size_t next_ = 0;     // the next entry to take
    size_t written_ = 0;  // entries written by the threads
    size_t joined_ = 0;   // entries copied to dest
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

// Large LH5 entries in segments (lh5_segments.h), encoded by a pool of the
// packing threads and joined in order by the thread that writes the entry.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

#include "archive_writer.h"
#include "lh5_segments.h"
#include "threads.h"

namespace zrpack {

// LH5 entries larger than this are encoded in segments, whatever the number
// of threads, so that the archive is the same for every number.
constexpr int32_t kSegmentedAbove = instcompress::kLH5SegmentSize;

struct Segment {
    std::vector<uint8_t> input;  // history, then the segment
    int32_t history = 0;
    instcompress::TLH5SegmentBits bits;
    std::exception_ptr error;
    bool done = false;
};

// Segments queued by the threads that write entries, run by any thread that
// has nothing else to do. With one job every segment runs at once on the
// thread that queues it. At most 2 * jobs segments are queued, running or
// waiting to be joined in all, beyond one per entry being written.
class SegmentPool {
public:
    SegmentPool(size_t jobs, Monitor& monitor) : jobs_(jobs), monitor_(monitor) {}

    // The monitor guards the queue; a thread that waits on it for other
    // work is woken when a segment is queued.
    Monitor& Guard() { return monitor_; }
    // With the monitor held: whether a segment is waiting to run.
    bool HasQueued() const { return !queue_.empty(); }
    // Runs one queued segment; false when there was none. Takes the monitor.
    bool RunOne();

    bool Full();
    void Submit(Segment& segment);
    // Returns once the segment has run, running queued ones meanwhile, or
    // else the other work, if any; raises what encoding it raised. Release
    // frees its place.
    void Await(Segment& segment);
    void Release();

    // While it lasts, a thread that awaits a segment that another thread
    // runs, with none queued, calls work (which tells whether it did any)
    // instead of waiting.
    class OtherWork {
    public:
        OtherWork(SegmentPool& pool, std::function<bool()> work) : pool_(pool) { pool_.otherWork_ = std::move(work); }
        ~OtherWork() { pool_.otherWork_ = nullptr; }
        OtherWork(const OtherWork&) = delete;
        OtherWork& operator=(const OtherWork&) = delete;

    private:
        SegmentPool& pool_;
    };

private:
    static void Encode(Segment& segment);

    size_t jobs_;
    Monitor& monitor_;
    std::deque<Segment*> queue_;
    size_t inFlight_ = 0;
    std::function<bool()> otherWork_;
};

// The Encode of a TArchiveEntrySource for an LH5 entry: the stream of
// segments of kLH5SegmentSize.
std::function<uint32_t(rtl::TStream&, const instcompress::TArchiveEntrySource::TPut&)> SegmentedLH5(
    SegmentPool& pool, int32_t size);

}  // namespace zrpack

/*
 * Encodes a large LH5 entry as fixed-size segments that a shared pool of threads may encode in
 * parallel, and joins their bits in input order. SegmentedEncoding reads each segment behind a
 * copy of the preceding bytes and submits it to SegmentPool. It keeps the segment in pending_
 * until JoinOldest awaits it and passes its bits to the joiner. The pool's monitor guards the
 * queue, each done flag and the in-flight count. Submit takes a place that Release frees.
 */
#include "lh5_segmented.h"

#include <algorithm>
#include <memory>

namespace zrpack {

using instcompress::kLH5SegmentHistory;
using instcompress::kLH5SegmentSize;

void SegmentPool::Encode(Segment& segment) {
    try {
        // Errors are stored in the segment rather than raised, so the thread that ran it carries
        // on and Await rethrows them on the entry's thread.
        segment.bits = instcompress::EncodeLH5Segment(segment.input.data(), segment.history,
                                                      static_cast<int32_t>(segment.input.size()) - segment.history);
    } catch (...) {
        segment.error = std::current_exception();
    }
    // Clearing the input frees the history copy and plain bytes as soon as encoding ends.
    segment.input = {};  // only the bits are kept until the join
}

bool SegmentPool::RunOne() {
    Segment* segment;
    {
        MonitorLock hold(monitor_);
        if (queue_.empty()) return false;
        segment = queue_.front();
        queue_.pop_front();
    }
    // Encoding runs without the monitor, so other threads can queue and take segments meanwhile.
    Encode(*segment);
    MonitorLock hold(monitor_);
    segment->done = true;
    monitor_.NotifyAll();
    return true;
}

bool SegmentPool::Full() {
    MonitorLock hold(monitor_);
    // With one job the pool always reports full, so each segment, which Submit has already encoded
    // inline, is joined before the next is read.
    return jobs_ == 1 || inFlight_ >= 2 * jobs_;
}

void SegmentPool::Submit(Segment& segment) {
    MonitorLock hold(monitor_);
    ++inFlight_;
    if (jobs_ == 1) {
        Encode(segment);
        segment.done = true;
        return;
    }
    queue_.push_back(&segment);
    monitor_.NotifyAll();
}

void SegmentPool::Await(Segment& segment) {
    for (;;) {
        {
            MonitorLock hold(monitor_);
            if (segment.done) break;
        }
        // Instead of idling, the waiting thread runs any queued segment, even another entry's, or
        // the other work; it waits on the monitor only when neither had anything.
        if (RunOne() || (otherWork_ && otherWork_())) continue;
        MonitorLock hold(monitor_);
        if (!segment.done) monitor_.WaitFor(100);
    }
    if (segment.error) std::rethrow_exception(segment.error);
}

void SegmentPool::Release() {
    MonitorLock hold(monitor_);
    --inFlight_;
    monitor_.NotifyAll();
}

namespace {

// Reads each segment behind the history kept from the one before, sums the
// plain bytes, and joins the segments' bits in order.
class SegmentedEncoding {
public:
    SegmentedEncoding(SegmentPool& pool, int32_t size, const instcompress::TArchiveEntrySource::TPut& put)
        : pool_(pool), size_(size), joiner_(put) {}

    uint32_t Run(rtl::TStream& source) {
        std::vector<uint8_t> history;
        for (int32_t done = 0; done < size_;) {
            const int32_t part = std::min(kLH5SegmentSize, size_ - done);
            while (!pending_.empty() && pool_.Full()) JoinOldest();
            auto segment = std::make_unique<Segment>();
            segment->history = static_cast<int32_t>(history.size());
            segment->input = history;
            segment->input.resize(history.size() + static_cast<size_t>(part));
            source.ReadBuffer(segment->input.data() + history.size(), part);
            for (size_t i = history.size(); i < segment->input.size(); ++i) sum_ += segment->input[i];
            // The history becomes the last kLH5SegmentHistory bytes read so far, or all of them
            // early on. Only the new part was summed, so each byte counts once.
            history.assign(segment->input.end() - std::min<int32_t>(kLH5SegmentHistory, done + part),
                           segment->input.end());
            done += part;
            pool_.Submit(*segment);
            pending_.push_back(std::move(segment));
        }
        while (!pending_.empty()) JoinOldest();
        joiner_.Finish();
        return sum_;
    }

    // Segments still queued when the entry fails are run before they go.
    ~SegmentedEncoding() {
        // Segments may still be queued or running with pointers into pending_, so each is awaited
        // before its memory goes and its place is freed; errors are dropped.
        for (auto& segment : pending_) {
            try {
                pool_.Await(*segment);
            } catch (...) {
            }
            pool_.Release();
        }
    }

    SegmentedEncoding(const SegmentedEncoding&) = delete;
    SegmentedEncoding& operator=(const SegmentedEncoding&) = delete;

private:
    void JoinOldest() {
        std::unique_ptr<Segment> segment = std::move(pending_.front());
        pending_.pop_front();
        // The guard frees the segment's place even when Await rethrows its error.
        struct Release {
            SegmentPool& pool;
            ~Release() { pool.Release(); }
        } release{pool_};
        pool_.Await(*segment);
        joiner_.Append(segment->bits);
    }

    SegmentPool& pool_;
    int32_t size_;
    instcompress::TLH5SegmentJoiner joiner_;
    std::deque<std::unique_ptr<Segment>> pending_;
    uint32_t sum_ = 0;
};

}  // namespace

std::function<uint32_t(rtl::TStream&, const instcompress::TArchiveEntrySource::TPut&)> SegmentedLH5(
    SegmentPool& pool, int32_t size) {
    // The pool is captured by reference and must outlive the returned function.
    return [&pool, size](rtl::TStream& source, const instcompress::TArchiveEntrySource::TPut& put) {
        return SegmentedEncoding(pool, size, put).Run(source);
    };
}

}  // namespace zrpack

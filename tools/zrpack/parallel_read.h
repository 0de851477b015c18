// Test and extract on several threads: each thread expands items (entries,
// or groups of entries written to one file) with an engine and a stream of
// its own, while the calling thread finishes and reports them in item
// order. What is shown, and what ends up on disk, is the same for every
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive_reading.h"
#include "progress_bar.h"

namespace zrpack {

struct ParallelRead {
    size_t jobs = 1;
    size_t count = 0;  // items
    // An item's name as reported, and its plain bytes, for the bar.
    std::function<std::string(size_t)> shown;
    std::function<int64_t(size_t)> size;
    // An earlier item that must be finished before this one is begun, when
    // their outcomes would depend on each other's order; count for none.
    std::function<size_t(size_t)> after;
    // The work on one item, on a thread with reader; raises on failure.
    // Returns what must happen on the calling thread in item order once
    // the work succeeded (may be empty; may raise, failing the item).
    std::function<std::function<void()>(size_t, EntryReader&)> work;
    bool quiet = false;
    const char* okPrefix = "";  // of the line reporting a success
};

// Runs every item and reports it as ReportOutcome does, one progress bar
// over all of them; returns how many failed. Memory stays bounded: at most
// kJoinWindowPerJob * jobs items, and never more than 128, are between being
// taken and being reported, and none is held in memory.
size_t ReadInParallel(const OpenedArchive& archive, const ParallelRead& how, ProgressBar& bar);

}  // namespace zrpack

// Writes an archive's entries on several threads, each entry with an engine
// and a writer of the thread's own into scratch storage, and joins them in
// writing order behind the archive header: the same bytes as the writer's
// Write on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive_writer.h"
#include "lh5_segmented.h"
#include "progress_bar.h"

namespace zrpack {

// Memory and descriptors stay bounded while the threads run ahead of the
// entry being joined. An entry of up to kScratchInMemory plain bytes keeps
// its compressed form in memory while those waiting there come to at most
// kMemoryWindow plain bytes and kMostWaitingInMemory entries; such entries
// hold no descriptor once written. Any other entry goes into a scratch
// file, and at most kJoinWindowPerJob * jobs of those, never more than
// kMostInFlight, are between being taken by a thread and being joined.
// Counting only those lets the threads run past a large entry over any
// number of small ones.
constexpr size_t kJoinWindowPerJob = 8;
// An entry waiting for its turn may hold a scratch file open, and an
// extracted file up to three descriptors (its directory, a copy, the file):
// this keeps them well below the usual limit of 1024 whatever the job
// count, so that no entry fails for want of one.
constexpr size_t kMostInFlight = 128;
constexpr int32_t kScratchInMemory = 1 << 20;
constexpr int64_t kMemoryWindow = int64_t{32} << 20;
constexpr size_t kMostWaitingInMemory = 4096;

struct ParallelPack {
    size_t jobs = 2;
    // The key an entry is locked with (0: none).
    std::function<int32_t(const instcompress::TArchiveEntrySource&)> keyOf;
    // Sets up each thread's engine as the caller's (the custom methods it
    // compresses with).
    std::function<void(instcompress::TZRInstCompress&)> prepareEngine;
    uint32_t codePage = 1252;  // of the entry names, as the bar shows them
    // The large entries' segments, which threads without an entry of
    // their own run; its monitor guards the packing's state too.
    SegmentPool* segments = nullptr;
};

// writer holds the entries (added and checked) and an engine whose key is
// the archive header's. Progress goes to bar, counted over all entries.
std::vector<instcompress::TArchiveEntryWritten> WriteInParallel(rtl::TStream& dest,
                                                                instcompress::TArchiveWriter& writer,
                                                                const rtl::String& headerMethodID,
                                                                const ParallelPack& how, ProgressBar& bar);

}  // namespace zrpack

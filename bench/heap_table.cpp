/*
 * Prints one row per run and present corpus: the peak heap at a 64 KiB prefix and at the whole
 * corpus, the allocation count of the whole-corpus run, and whether the peak grew. Each Row holds
 * a function that builds its inputs and output area first and measures only the run itself inside
 * HeapOf. Any exception turns a cell into "failed".
 */
#include "heap_table.h"

#include <cstdio>
#include <functional>
#include <string>

#include "codec_runs.h"
#include "heap_counter.h"
#include "instcompress.h"

namespace zrbench {

namespace {

constexpr size_t kSmallEntry = 64u << 10;

// The heap that `run` allocates, with its input and output already in place.
HeapFigures HeapOf(const std::function<void()>& run) {
    // Counting is stopped before an exception is rethrown, so later allocations are not added to a
    // measurement that has ended.
    StartHeapCount();
    try {
        run();
    } catch (...) {
        StopHeapCount();
        throw;
    }
    return StopHeapCount();
}

struct Row {
    std::string label;
    std::function<HeapFigures(const Bytes& plain)> measure;  // throws when the run cannot be made
};

// The full corpus's stored stream is made already; a prefix's is made here.
HeapFigures EngineHeap(const MethodCase& m, bool expand, const Bytes& plain, const Bytes& corpus) {
    // Compressing reads plain. Expanding the whole corpus reuses the prepared stream, while
    // expanding the 64 KiB prefix first packs that prefix with MakeStored, outside the
    // measurement.
    Bytes input = !expand ? plain : plain.size() == corpus.size() ? m.stored : MakeStored(m, plain);
    Bytes area(OutputRoom(input.size(), plain.size()));
    // The engine is constructed before HeapOf, so only what ProcessData allocates is in the
    // figure.
    instcompress::TZRInstCompress engine(nullptr);
    auto destSize = static_cast<int32_t>(plain.size());
    return HeapOf([&] { RunEngine(engine, m.method, expand, input, destSize, area); });
}

std::vector<Row> RowsFor(const PreparedCorpus& p) {
    std::vector<Row> rows;
    rows.push_back({"zlib inflate", [](const Bytes& plain) {
                        Bytes stored(ZlibDeflateRoom(plain.size()));
                        // The output is cut to the length compress2 reports, so uncompress sees
                        // exactly the deflated stream.
                        stored.resize(ZlibDeflate6(plain, stored));
                        Bytes area(plain.size());
                        return HeapOf([&] { ZlibInflate(stored, area); });
                    }});
    rows.push_back({"zlib deflate-6", [](const Bytes& plain) {
                        Bytes area(ZlibDeflateRoom(plain.size()));
                        return HeapOf([&] { ZlibDeflate6(plain, area); });
                    }});
    for (const MethodCase& m : p.methods) {
        const Bytes& corpus = p.corpus.data;
        // A direction with a skip reason gets no row, just as the benchmarks skip it.
        if (m.expandSkip.empty())
            rows.push_back({m.name + " expand",
                            [&m, &corpus](const Bytes& plain) { return EngineHeap(m, true, plain, corpus); }});
        if (m.hasCompressor && m.compressSkip.empty())
            rows.push_back({m.name + " compress",
                            [&m, &corpus](const Bytes& plain) { return EngineHeap(m, false, plain, corpus); }});
    }
    return rows;
}

std::string Cell(const std::function<HeapFigures(const Bytes&)>& measure, const Bytes& plain,
                 HeapFigures& figures) {
    try {
        // figures is written only when measure returns, so a failed cell leaves it as it was.
        figures = measure(plain);
        return std::to_string(figures.peakBytes) + " B";
    } catch (...) {
        return "failed";
    }
}

}  // namespace

void PrintHeapTable(std::ostream& out, const std::vector<PreparedCorpus>& corpora) {
    out << "Peak heap of one run: the highest total of live heap blocks allocated during the run\n"
           "(usable sizes, allocator rounding included; input and output arrays are made before it).\n"
           "The channel's two buffers account for 16 KiB of every engine run.\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-6s %-16s %16s %16s %8s  %s\n", "corpus", "run", "64 KiB entry",
                  "4 MiB entry", "allocs", "grows with entry");
    out << line;
    for (const PreparedCorpus& p : corpora) {
        if (p.corpus.data.empty()) continue;
        // The small entry is a copy of the corpus's first 64 KiB.
        Bytes small(p.corpus.data.begin(), p.corpus.data.begin() + kSmallEntry);
        for (const Row& row : RowsFor(p)) {
            HeapFigures atSmall, atFull;
            std::string smallCell = Cell(row.measure, small, atSmall);
            std::string fullCell = Cell(row.measure, p.corpus.data, atFull);
            // Prints YES when the whole corpus needed more peak heap than its 64 KiB prefix; the
            // allocation count shown is the whole-corpus run's.
            std::snprintf(line, sizeof line, "%-6s %-16s %16s %16s %8lld  %s\n", p.corpus.name.c_str(),
                          row.label.c_str(), smallCell.c_str(), fullCell.c_str(),
                          static_cast<long long>(atFull.allocations),
                          atFull.peakBytes > atSmall.peakBytes ? "YES" : "no");
            out << line;
        }
    }
    out << '\n';
}

}  // namespace zrbench

// Throughput of every codec direction through ProcessData, side by side with
// zlib on the same corpus in the same run, plus the heap one run needs; and
// LH5 expansion as an entry, with its tests, against the codec alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "codec_runs.h"
#include "heap_table.h"
#include "lzm_table.h"
#include "instcompress.h"
#include "prepared_corpus.h"
#include "ratio_reporter.h"

namespace zrbench {

namespace {

// Each row names a run and the run it is set against by the suffixes RegisterCorpus gives after a
// corpus's name and slash, so RatioReporter can pair them inside every corpus it is given; the
// last figure is that pair's goal.
const std::vector<Comparison> kComparisons = {
    {"RLE expand / inflate", "RLE/expand", "zlib/inflate", 2.0},
    {"LZH expand / inflate", "LZH/expand", "zlib/inflate", 0.5},
    {"LZH compress / deflate-6", "LZH/compress", "zlib/deflate6", 0.5},
    {"LH5 expand / inflate", "LH5/expand", "zlib/inflate", 1.5},
    {"LH5 compress / deflate-6", "LH5/compress", "zlib/deflate6", 1.0},
    // What the entry's tests (its CRC above all) cost an installer's
    // expansion: at most 15%.
    {"LH5 entry / LH5 expand", "LH5/entry", "LH5/expand", 1.0 / 1.15},
};

// Formats part as a share of whole with one decimal: 1,048,576 of 4,194,304 bytes gives "25.0%".
std::string Percent(size_t part, size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// A missing corpus prints only its reason. Otherwise each stored size is shown as a share of the
// plain corpus, zlib's first, with "-" for a method that has no stored stream. Then comes the
// reason for each direction that will be skipped; a compress reason is shown only for a method
// that has a compressor.
void PrintCorpusSummary(std::ostream& out, const PreparedCorpus& p) {
    out << "corpus " << p.corpus.name << ": ";
    if (p.corpus.data.empty()) {
        out << "missing (" << p.corpus.missing << ")\n";
        return;
    }
    size_t plain = p.corpus.data.size();
    out << p.corpus.description << "\n  stored size: zlib-6 " << Percent(p.deflated.size(), plain);
    for (const MethodCase& m : p.methods) {
        out << ", " << m.name << " ";
        out << (m.stored.empty() ? "-" : Percent(m.stored.size(), plain));
    }
    out << '\n';
    for (const MethodCase& m : p.methods) {
        if (m.hasCompressor && !m.compressSkip.empty()) out << "  " << m.name << " compress: " << m.compressSkip << '\n';
        if (!m.expandSkip.empty()) out << "  " << m.name << " expand: " << m.expandSkip << '\n';
    }
}

// Both directions count the plain corpus size per iteration, so expand and compress rates share
// one unit with the zlib rows: 100 iterations over 4 MiB report 419,430,400 bytes.
void SetPlainBytes(benchmark::State& state, const PreparedCorpus& p) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.corpus.data.size()));
}

void BenchEngine(benchmark::State& state, const PreparedCorpus* p, const MethodCase* m, bool expand) {
    // A reason set when the corpus was prepared marks this direction as skipped before anything
    // runs.
    const std::string& skip = expand ? m->expandSkip : m->compressSkip;
    if (!skip.empty()) {
        state.SkipWithError(skip.c_str());
        return;
    }
    // Expanding reads the stored stream and compressing reads the plain corpus; destSize is the
    // plain size in both directions.
    const Bytes& input = expand ? m->stored : p->corpus.data;
    auto destSize = static_cast<int32_t>(p->corpus.data.size());
    Bytes area(OutputRoom(input.size(), p->corpus.data.size()));
    // The engine is built once, outside the timed loop, and reused by every iteration, so its
    // construction is not timed.
    instcompress::TZRInstCompress engine(nullptr);
    EngineRun run;
    for (auto _ : state) {
        run = RunEngine(engine, m->method, expand, input, destSize, area);
        benchmark::DoNotOptimize(area.data());
    }
    // Every timed run is the one checked before: same output, same sum.
    size_t expectedSize = expand ? p->corpus.data.size() : m->stored.size();
    // Only the last iteration's result is checked. Its checksum must equal the plain corpus's sum
    // in both directions, so ProcessData's checksum is taken over the plain bytes whether it reads
    // them or writes them.
    if (run.checksum != p->plainSum || run.outputSize != expectedSize) {
        state.SkipWithError("a timed run differed from the checked run");
        return;
    }
    SetPlainBytes(state, *p);
    state.SetLabel("stored " + Percent(m->stored.size(), p->corpus.data.size()));
}

// The LH5 stream as an entry with a CRC in its header, through ExpandData.
void BenchEntry(benchmark::State& state, const PreparedCorpus* p, const MethodCase* m) {
    if (!m->expandSkip.empty()) {
        state.SkipWithError(m->expandSkip.c_str());
        return;
    }
    const Bytes& plain = p->corpus.data;
    instcompress::TEntryHeader header;
    // The header mirrors the prepared stream: both sizes, the method, the plain sum, and a zlib
    // CRC-32 of the plain bytes seeded with 0, so the entry's tests are met by the corpus itself.
    header.OriginalSize = static_cast<int32_t>(plain.size());
    header.CompressedSize = static_cast<int32_t>(m->stored.size());
    header.Method = m->method;
    header.Checksum = static_cast<int32_t>(p->plainSum);
    instcompress::SetEntryCrc(header, static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size()))));
    Bytes area(OutputRoom(m->stored.size(), plain.size()));
    instcompress::TZRInstCompress engine(nullptr);
    EngineRun run;
    for (auto _ : state) {
        run = RunEntry(engine, header, m->stored, area);  // raises on any failed test
        benchmark::DoNotOptimize(area.data());
    }
    // Only the size is compared, because RunEntry returns the header's own checksum and comparing
    // it with the sum would test nothing.
    if (run.outputSize != plain.size()) {
        state.SkipWithError("a timed run differed from the checked run");
        return;
    }
    SetPlainBytes(state, *p);
}

void BenchInflate(benchmark::State& state, const PreparedCorpus* p) {
    if (!p->zlibSkip.empty()) {
        state.SkipWithError(p->zlibSkip.c_str());
        return;
    }
    // uncompress needs room for the whole plain corpus, so the area is exactly its size.
    Bytes area(p->corpus.data.size());
    for (auto _ : state) {
        ZlibInflate(p->deflated, area);
        benchmark::DoNotOptimize(area.data());
    }
    SetPlainBytes(state, *p);
    state.SetLabel("stored " + Percent(p->deflated.size(), p->corpus.data.size()));
}

void BenchDeflate6(benchmark::State& state, const PreparedCorpus* p) {
    if (!p->zlibSkip.empty()) {
        state.SkipWithError(p->zlibSkip.c_str());
        return;
    }
    // compressBound's room lets compress2 finish in one call for any input.
    Bytes area(ZlibDeflateRoom(p->corpus.data.size()));
    for (auto _ : state) {
        ZlibDeflate6(p->corpus.data, area);
        benchmark::DoNotOptimize(area.data());
    }
    SetPlainBytes(state, *p);
    // The label uses the deflated stream prepared earlier, not this loop's output.
    state.SetLabel("stored " + Percent(p->deflated.size(), p->corpus.data.size()));
}

// Ours and zlib's directions of one corpus next to each other.
void RegisterCorpus(const PreparedCorpus& p) {
    // The registered benchmarks keep pointers to p and to its methods, so the PreparedCorpus
    // objects must not move or be freed before the benchmarks run; main fills its vector
    // completely before registering.
    const std::string prefix = p.corpus.name + "/";
    auto add = [&](const std::string& name, auto fn, auto... args) {
        benchmark::RegisterBenchmark((prefix + name).c_str(), fn, args...)->Unit(benchmark::kMillisecond);
    };
    add("zlib/inflate", BenchInflate, &p);
    add("zlib/deflate6", BenchDeflate6, &p);
    for (const MethodCase& m : p.methods) {
        add(m.name + "/expand", BenchEngine, &p, &m, true);
        if (m.hasCompressor) add(m.name + "/compress", BenchEngine, &p, &m, false);
        // Only an LH5 method gets the entry run, matching the single LH5/entry comparison.
        if (m.method == instcompress::kMethodLH5) add(m.name + "/entry", BenchEntry, &p, &m);
    }
}

// --throughput-only leaves out the size and heap tables, whose packing
// takes minutes, for a quick look at one codec.
bool TakeThroughputOnlyFlag(int& argc, char** argv) {
    // Removes every --throughput-only argument and closes the gap in place, keeping argv[0] and
    // the order of the rest: {prog, --throughput-only, --benchmark_filter=LH5} becomes {prog,
    // --benchmark_filter=LH5} with argc 2.
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--throughput-only")
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

}  // namespace

}  // namespace zrbench

int main(int argc, char** argv) {
    using namespace zrbench;
    // The flag must be taken out before benchmark::Initialize, or ReportUnrecognizedArguments
    // would reject it and main would return 1.
    const bool throughputOnly = TakeThroughputOnlyFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::vector<PreparedCorpus> corpora;
    corpora.push_back(PrepareCorpus(LoadWindowsBinaryCorpus()));
    corpora.push_back(PrepareCorpus(LoadCTextCorpus()));
    for (const PreparedCorpus& p : corpora) PrintCorpusSummary(std::cout, p);
    std::cout << '\n';
    // The heap and LZM tables are printed before any benchmark is registered or timed, so their
    // packing does not overlap the timings.
    if (!throughputOnly) {
        PrintHeapTable(std::cout, corpora);
        std::vector<Payload> payloads;
        for (const PreparedCorpus& p : corpora) payloads.push_back(SingleFilePayload(p.corpus));
        payloads.push_back(LoadWineDllPayload());
        PrintLZMTable(std::cout, payloads);
    }

    // The names let the reporter group each corpus's runs by their prefix, so comparisons pair
    // within one corpus.
    std::vector<std::string> names;
    for (const PreparedCorpus& p : corpora) {
        RegisterCorpus(p);
        names.push_back(p.corpus.name);
    }
    RatioReporter reporter(names, kComparisons);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

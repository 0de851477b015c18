/*
 * For each payload it packs the files into an LH5 archive and an LZM archive with the archive
 * writer, and sums xz -6 of each file through liblzma. It then prints their sizes, LZM's ratios
 * against both with an ok or MISSED verdict, and each archive's expansion speed and heap. Each
 * archive is first expanded into memory and compared with the payload file by file. Only then is
 * it timed into a stream that drops the bytes, and measured once more under the heap counter.
 */
#include "lzm_table.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "archive_directory.h"
#include "archive_writer.h"
#include "heap_counter.h"
#include "lzm.h"

namespace zrbench {

namespace {

constexpr double kLZMGoalOfLH5 = 0.75;  // LZM stores at most this much of LH5's size
constexpr double kLZMGoalOfXz = 1.02;   // and within 2% of xz -6, file by file
constexpr int kTimedRuns = 3;           // the fastest counts

// Takes the bytes and drops them.
class Discard final : public rtl::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    // Write reports every byte as taken, so expansion sees no write error and the timing leaves
    // out any output cost.
    int32_t Write(const void*, int32_t count) override { return count; }
    int64_t Seek(int64_t, rtl::SeekOrigin) override { return 0; }
};

// An archive of the payload's files written as zrpack writes it.
Bytes PackArchive(const Payload& p, uint8_t method) {
    instcompress::TZRInstCompress engine(nullptr);
    // LZM is registered with the engine only for the custom method, as ExpandAll does when lzm is
    // set.
    if (method == instcompress::kMethodCustom) instcompress::RegisterLZM(engine);
    instcompress::TArchiveWriter writer(engine);
    for (const PayloadFile& f : p.files) {
        const auto size = static_cast<int32_t>(f.data.size());
        // Each entry gets a factory that opens a memory stream over the file's own bytes; it
        // captures f by reference, so the payload must live until Write returns.
        writer.Add({f.name.c_str(), size, method,
                    [&f, size] { return std::make_unique<rtl::TMemoryStream>(f.data.data(), size); }});
    }
    rtl::TMemoryStream out;
    writer.Write(out, method == instcompress::kMethodCustom ? instcompress::kLZMMethodID : "LH5");
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

// xz -6 of each file alone: the .xz files' sizes added up.
size_t XzSixPerFile(const Payload& p) {
    size_t total = 0;
    for (const PayloadFile& f : p.files) {
        // The buffer is liblzma's bound for this input, so encoding does not run out of room; each
        // size added includes that .xz file's own headers.
        Bytes out(lzma_stream_buffer_bound(f.data.size()));
        size_t written = 0;
        if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, f.data.data(), f.data.size(), out.data(), &written,
                                    out.size()) != LZMA_OK)
            throw std::runtime_error("liblzma failed on " + f.name);
        total += written;
    }
    return total;
}

// Expands every entry of the archive into a stream that dest() gives.
void ExpandAll(const Bytes& archive, bool lzm, const std::function<rtl::TStream&(size_t index)>& dest) {
    // A fresh engine is made per call, so every timed run includes engine setup and reading the
    // directory.
    instcompress::TZRInstCompress engine(nullptr);
    if (lzm) instcompress::RegisterLZM(engine);
    rtl::TMemoryStream in(archive.data(), static_cast<int64_t>(archive.size()));
    instcompress::TArchiveDirectory directory = instcompress::ReadArchiveDirectory(engine, in);
    for (size_t i = 0; i < directory.Entries.size(); ++i)
        instcompress::ExpandListedEntry(engine, in, directory, directory.Entries[i], dest(i));
}

struct Expansion {
    double megabytesPerSecond = 0;
    int64_t heapBytes = 0;
};

// Checks that the archive gives back the payload, then times it and counts
// the heap of one run (the archive in memory, the output dropped).
Expansion MeasureExpansion(const Bytes& archive, const Payload& p, size_t plainBytes, bool lzm) {
    std::vector<std::unique_ptr<rtl::TMemoryStream>> outputs;
    ExpandAll(archive, lzm, [&](size_t) -> rtl::TStream& {
        outputs.push_back(std::make_unique<rtl::TMemoryStream>());
        return *outputs.back();
    });
    // Outputs are paired with payload files by position, so entries must come back in the order
    // they were added.
    if (outputs.size() != p.files.size()) throw std::runtime_error(p.name + ": entries missing");
    for (size_t i = 0; i < outputs.size(); ++i) {
        rtl::TMemoryStream& o = *outputs[i];
        // std::equal with four iterators also fails when the lengths differ.
        if (!std::equal(o.Memory(), o.Memory() + o.Size(), p.files[i].data.begin(), p.files[i].data.end()))
            throw std::runtime_error(p.name + ": " + p.files[i].name + " did not come back");
    }
    outputs.clear();
    Discard discard;
    auto toDiscard = [&](size_t) -> rtl::TStream& { return discard; };
    Expansion e;
    double best = 0;
    // The first run sets best; a later one replaces it only when it is faster.
    for (int run = 0; run < kTimedRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        ExpandAll(archive, lzm, toDiscard);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best) best = seconds;
    }
    // Megabytes are 10^6 bytes of plain payload: 50,000,000 bytes in a best time of 0.25 s gives
    // 200.0 MB/s.
    e.megabytesPerSecond = static_cast<double>(plainBytes) / 1e6 / best;
    // The heap is counted on a separate, untimed run after the timing.
    StartHeapCount();
    ExpandAll(archive, lzm, toDiscard);
    e.heapBytes = StopHeapCount().peakBytes;
    return e;
}

// A ratio equal to the goal passes: 0.750 against 0.75 is ok.
const char* Verdict(double ratio, double goal) { return ratio <= goal ? "ok" : "MISSED"; }

void PrintRow(std::ostream& out, const Payload& p) {
    size_t plain = 0;
    for (const PayloadFile& f : p.files) plain += f.data.size();
    const Bytes lh5 = PackArchive(p, instcompress::kMethodLH5);
    const Bytes lzm = PackArchive(p, instcompress::kMethodCustom);
    const size_t xz = XzSixPerFile(p);
    const Expansion lh5Expand = MeasureExpansion(lh5, p, plain, false);
    const Expansion lzmExpand = MeasureExpansion(lzm, p, plain, true);
    // Both ratios use whole archive sizes: an 8,000,000-byte LH5 archive and a 6,000,000-byte LZM
    // one give 0.750.
    const double ofLH5 = static_cast<double>(lzm.size()) / static_cast<double>(lh5.size());
    const double ofXz = static_cast<double>(lzm.size()) / static_cast<double>(xz);
    char line[320];
    std::snprintf(line, sizeof line,
                  "%-6s %11zu %11zu %11zu %11zu %6.3f %-6s %6.3f %-6s %7.1f %7.1f %9.1f %9.1f\n", p.name.c_str(),
                  plain, lh5.size(), lzm.size(), xz, ofLH5, Verdict(ofLH5, kLZMGoalOfLH5), ofXz,
                  Verdict(ofXz, kLZMGoalOfXz), lh5Expand.megabytesPerSecond, lzmExpand.megabytesPerSecond,
                  static_cast<double>(lh5Expand.heapBytes) / 1024.0, static_cast<double>(lzmExpand.heapBytes) / 1024.0);
    out << line;
}

}  // namespace

void PrintLZMTable(std::ostream& out, const std::vector<Payload>& payloads) {
    out << "LZM (level normal) against LH5 and xz -6 of each file alone; stored bytes are whole archives\n"
           "(headers included), xz's the .xz files added up; goals: LZM/LH5 <= 0.75, LZM/xz <= 1.02.\n"
           "Expansion: MB/s of plain bytes (fastest of 3), heap KiB of one run over the archive in memory.\n";
    out << "payload      plain         LH5         LZM       xz -6 LZM/LH5       LZM/xz      "
           "MB/s:LH5     LZM  KiB:LH5       LZM\n";
    for (const Payload& p : payloads) {
        // A payload with no files prints its reason and gets no row.
        if (p.files.empty()) {
            out << p.name << ": missing (" << p.missing << ")\n";
            continue;
        }
        if (!p.description.empty()) out << "  " << p.name << ": " << p.description << '\n';
        PrintRow(out, p);
    }
    out << '\n';
}

}  // namespace zrbench

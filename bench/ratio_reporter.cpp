/*
 * Extends the console reporter of Google Benchmark: while runs are reported it records each
 * benchmark's bytes per second, its median when repetitions ran, and any error, all keyed by
 * function name. At Finalize it prints the usual output, then one row per corpus and comparison
 * giving ours against zlib in MiB/s, their ratio, the goal and a verdict. ReportRuns must have
 * seen the runs before Finalize, or rows show "not run".
 */
#include "ratio_reporter.h"

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <utility>

namespace zrbench {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// A run without the counter gives 0, which PrintRow treats as having no rate.
double BytesPerSecond(const benchmark::BenchmarkReporter::Run& run) {
    auto it = run.counters.find("bytes_per_second");
    return it == run.counters.end() ? 0.0 : it->second.value;
}

}  // namespace

RatioReporter::RatioReporter(std::vector<std::string> corpora, std::vector<Comparison> comparisons)
    // Colours only on a terminal: reports are often kept in files.
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular),
      corpora_(std::move(corpora)),
      comparisons_(std::move(comparisons)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const std::string& name = run.run_name.function_name;
        // An error wins over the run type, so a failed benchmark leaves only its message and no
        // rate.
        if (run.error_occurred) {
            errors_[name] = run.error_message;
        } else if (run.run_type == Run::RT_Iteration) {
            // Each repetition overwrites the last, so rates_ ends with the final repetition's
            // value.
            rates_[name] = BytesPerSecond(run);
        } else if (run.aggregate_name == "median") {
            medians_[name] = BytesPerSecond(run);
        }
    }
}

std::string RatioReporter::Missing(const std::string& name) const {
    auto it = errors_.find(name);
    return it != errors_.end() ? "skipped: " + it->second : "not run";
}

void RatioReporter::PrintRow(const std::string& corpus, const Comparison& c) {
    // Prefers the median and falls back to the last repetition; 0 means neither was recorded.
    auto rate = [this](const std::string& name) {
        auto median = medians_.find(name);
        if (median != medians_.end()) return median->second;
        auto last = rates_.find(name);
        return last != rates_.end() ? last->second : 0.0;
    };
    std::string ours = corpus + "/" + c.ours;
    std::string zlib = corpus + "/" + c.zlib;
    double oursRate = rate(ours);
    double zlibRate = rate(zlib);
    char line[512];
    if (oursRate <= 0.0 || zlibRate <= 0.0) {
        // When both rates are missing, the reason shown is ours.
        std::string why = oursRate <= 0.0 ? Missing(ours) : Missing(zlib);
        std::snprintf(line, sizeof line, "%-6s %-24s %10s %10s %8s %8.2fx  %s\n", corpus.c_str(), c.label, "-", "-",
                      "-", c.goal, why.c_str());
    } else {
        // For example 300 MiB/s against 100 MiB/s gives 3.00x, which meets a goal of 2.50x; at
        // 2.00x the verdict is SHORT.
        double ratio = oursRate / zlibRate;
        std::snprintf(line, sizeof line, "%-6s %-24s %10.1f %10.1f %7.2fx %8.2fx  %s\n", corpus.c_str(), c.label,
                      oursRate / kMiB, zlibRate / kMiB, ratio, c.goal, ratio >= c.goal ? "met" : "SHORT");
    }
    GetOutputStream() << line;
}

// The base Finalize runs first, so the comparison table follows the normal console output.
void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nOurs against zlib, MiB/s of plain data (CPU time; medians when repeated)\n";
    char header[256];
    // Column widths match the row formats: goal is %9s because a row prints it as %8.2f plus an
    // "x".
    std::snprintf(header, sizeof header, "%-6s %-24s %10s %10s %8s %9s  %s\n", "corpus", "direction", "ours",
                  "zlib", "ratio", "goal", "verdict");
    out << header;
    for (const std::string& corpus : corpora_)
        for (const Comparison& c : comparisons_) PrintRow(corpus, c);
}

}  // namespace zrbench

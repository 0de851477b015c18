// The console report plus, at the end, each of our directions against zlib
// on the same corpus in the same run, with the goal it should meet.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zrbench {

// Benchmarks are named "<corpus>/<codec>/<direction>".
struct Comparison {
    const char* label;
    const char* ours;  // "<codec>/<direction>"
    const char* zlib;  // "zlib/<direction>"
    double goal;       // lowest acceptable ours/zlib
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<std::string> corpora, std::vector<Comparison> comparisons);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    void PrintRow(const std::string& corpus, const Comparison& c);
    std::string Missing(const std::string& name) const;

    std::vector<std::string> corpora_;
    std::vector<Comparison> comparisons_;
    std::map<std::string, double> rates_;    // bytes/s of the last repetition
    std::map<std::string, double> medians_;  // bytes/s, when repetitions ran
    std::map<std::string, std::string> errors_;
};

}  // namespace zrbench

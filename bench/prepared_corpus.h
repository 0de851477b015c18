// A corpus with the streams each expander reads, made once before timing and
// checked by a round trip, so every timed run works on verified bytes.
#pragma once

#include <string>
#include <vector>

#include "corpus.h"
#include "heap_counter.h"

namespace zrbench {

struct MethodCase {
    std::string name;  // "RLE", "LZH", "LH5"
    uint8_t method = 0;
    bool hasCompressor = false;
    Bytes stored;              // what the expander reads
    std::string compressSkip;  // why compressing is not benchmarked; empty when it is
    std::string expandSkip;    // likewise for expanding
};

struct PreparedCorpus {
    Corpus corpus;
    uint32_t plainSum = 0;
    Bytes deflated;         // zlib level 6
    std::string zlibSkip;   // empty unless the corpus is missing
    std::vector<MethodCase> methods;  // RLE, LZH, LH5
};

PreparedCorpus PrepareCorpus(Corpus corpus);

// Makes a method's stored stream from plain bytes (the test-only encoder for
// RLE, ProcessData for the others). Throws what the codec throws.
Bytes MakeStored(const MethodCase& m, const Bytes& plain);
// Expands stored and tells how the result differs from plain; empty when
// it matches. Throws what the codec throws.
std::string RoundTripFault(const MethodCase& m, const Bytes& stored, const Bytes& plain);
// "ClassName: message" of the exception in flight; call inside a catch.
std::string DescribeCurrentException();

}  // namespace zrbench

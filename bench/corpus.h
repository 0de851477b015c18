// The fixed corpora the benchmarks run on: a real Windows program binary and
// C text, each cut to the same size so their figures compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrbench {

using Bytes = std::vector<uint8_t>;

constexpr size_t kCorpusSize = 4u << 20;

struct Corpus {
    std::string name;         // short name used in benchmark names
    std::string description;  // where the bytes came from
    Bytes data;               // empty when the source is missing
    std::string missing;      // why data is empty
};

// The first 4 MB of the mingw-w64 libstdc++-6.dll (the first match in sorted
// path order under /usr/lib/gcc/x86_64-w64-mingw32/).
Corpus LoadWindowsBinaryCorpus();
// The *.h files under /usr/include concatenated in sorted path order, cut at
// 4 MB.
Corpus LoadCTextCorpus();

}  // namespace zrbench

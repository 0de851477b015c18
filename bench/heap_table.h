// Peak heap of single runs at two entry sizes, to show what a run needs and
// that nothing grows with the entry's size.
#pragma once

#include <ostream>
#include <vector>

#include "prepared_corpus.h"

namespace zrbench {

void PrintHeapTable(std::ostream& out, const std::vector<PreparedCorpus>& corpora);

}  // namespace zrbench

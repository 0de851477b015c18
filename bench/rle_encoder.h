// A test-only RLE encoder: the product has none, but the expander's
// benchmark needs a stream that it reads as the corpus.
#pragma once

#include "corpus.h"

namespace zrbench {

// Literal bytes, escaped escape bytes and run units, as the expander reads
// them; runs of three or more bytes (two or more of the escape byte) become
// run units of at most 255 bytes each.
Bytes RLEEncode(const Bytes& plain);

}  // namespace zrbench

// The launcher only ever expands. The engine's codec driver also names the
// encoders, and linking them would cost the launcher some 12 KiB of the
// 48 KiB it may occupy; these definitions take their place in the launcher
// programs (never in a library), so the encoders' objects stay out.
#include "errors.h"
#include "lh5/lh5.h"
#include "lzh/lzh.h"

namespace instcompress {

void LZHCompress() { throw EUnrecognizedCompressionMethod("LZH compression is not part of the launcher"); }

void LH5Compress() { throw EUnrecognizedCompressionMethod("LH5 compression is not part of the launcher"); }

}  // namespace instcompress

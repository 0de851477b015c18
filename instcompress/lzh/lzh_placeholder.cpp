// Placeholder until the LZH method lands: refuses to run.
#include "errors.h"
#include "lzh/lzh.h"
namespace instcompress {
void LZHExpand(int32_t) { throw EUnrecognizedCompressionMethod("LZH not built yet"); }
void LZHCompress() { throw EUnrecognizedCompressionMethod("LZH not built yet"); }
}  // namespace instcompress

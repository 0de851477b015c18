// Placeholder until the LH5 method lands: refuses to run.
#include "errors.h"
#include "lh5/lh5.h"
namespace instcompress {
void LH5Expand(int32_t) { throw EUnrecognizedCompressionMethod("LH5 not built yet"); }
void LH5Compress() { throw EUnrecognizedCompressionMethod("LH5 not built yet"); }
}  // namespace instcompress

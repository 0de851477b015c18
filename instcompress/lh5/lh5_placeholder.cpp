// Placeholder until the LH5 encoder lands: refuses to compress.
#include "errors.h"
#include "lh5/lh5.h"
namespace instcompress {
void LH5Compress() { throw EUnrecognizedCompressionMethod("LH5 compression not built yet"); }
}  // namespace instcompress

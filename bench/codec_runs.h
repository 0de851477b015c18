// One run of each contender over whole buffers: our codecs through
// ProcessData as an archive entry uses them, zlib through its one-shot calls.
#pragma once

#include <cstdint>

#include "corpus.h"
#include "instcompress.h"

namespace zrbench {

struct EngineRun {
    size_t outputSize = 0;
    uint32_t checksum = 0;
};

// ProcessData with key 0, an unlocked entry and the engine's CompressMargin
// (0), so compressing may write at most input.size() bytes. The output goes
// to the front of outputArea, which must be large enough. Codec failures
// pass through.
EngineRun RunEngine(instcompress::TZRInstCompress& engine, uint8_t method, bool expand, const Bytes& input,
                    int32_t destSize, Bytes& outputArea);

// ExpandData for an unlocked entry with this header, as a Setup's installer
// is read: the length, the CRC (when the header has one) and the sum tested.
EngineRun RunEntry(instcompress::TZRInstCompress& engine, const instcompress::TEntryHeader& header,
                   const Bytes& input, Bytes& outputArea);

// Room for the output of a run: the larger of the two sizes plus a margin
// for the last match that an expander copies whole.
size_t OutputRoom(size_t inputSize, size_t plainSize);

// zlib's deflate at level 6 and its inflate; return the output size and
// throw std::runtime_error on a zlib error.
size_t ZlibDeflate6(const Bytes& plain, Bytes& outputArea);
size_t ZlibInflate(const Bytes& stored, Bytes& outputArea);
// Room that ZlibDeflate6 needs for plainSize bytes.
size_t ZlibDeflateRoom(size_t plainSize);

}  // namespace zrbench

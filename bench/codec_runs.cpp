/*
 * Runs each contender once over whole buffers. The engine paths wrap the input in a byte view and
 * write through an OutputArea over the caller's array, returning the bytes written and a checksum.
 * The zlib paths call compress2 and uncompress directly and throw on any code other than Z_OK. The
 * two room functions size the output arrays that callers pass in.
 */
#include "codec_runs.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

#include "bench_streams.h"

namespace zrbench {

EngineRun RunEngine(instcompress::TZRInstCompress& engine, uint8_t method, bool expand, const Bytes& input,
                    int32_t destSize, Bytes& outputArea) {
    InputView source(input.data(), input.size());
    OutputArea dest(outputArea);
    EngineRun run;
    engine.ProcessData(dest, source, static_cast<int32_t>(input.size()), destSize, method, run.checksum, expand,
                       false);
    // The count comes from OutputArea, so output cut short at the end of the area shows up here as
    // a smaller size.
    run.outputSize = dest.Written();
    return run;
}

EngineRun RunEntry(instcompress::TZRInstCompress& engine, const instcompress::TEntryHeader& header,
                   const Bytes& input, Bytes& outputArea) {
    InputView source(input.data(), input.size());
    OutputArea dest(outputArea);
    engine.ExpandData(dest, source, header, "");
    EngineRun run;
    run.outputSize = dest.Written();
    // The checksum is copied from the header, not computed from the output.
    run.checksum = static_cast<uint32_t>(header.Checksum);
    return run;
}

size_t OutputRoom(size_t inputSize, size_t plainSize) {
    // For a 4,194,304-byte plain corpus stored in 1,500,000 bytes this gives 4,194,304 + 65,536 =
    // 4,259,840.
    return (inputSize > plainSize ? inputSize : plainSize) + 65536;
}

size_t ZlibDeflateRoom(size_t plainSize) { return compressBound(static_cast<uLong>(plainSize)); }

size_t ZlibDeflate6(const Bytes& plain, Bytes& outputArea) {
    // size goes in as the area's capacity and comes back as the length compress2 actually wrote.
    uLongf size = static_cast<uLongf>(outputArea.size());
    int rc = compress2(outputArea.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6);
    if (rc != Z_OK) throw std::runtime_error("zlib compress2 failed: " + std::to_string(rc));
    return size;
}

size_t ZlibInflate(const Bytes& stored, Bytes& outputArea) {
    uLongf size = static_cast<uLongf>(outputArea.size());
    int rc = uncompress(outputArea.data(), &size, stored.data(), static_cast<uLong>(stored.size()));
    if (rc != Z_OK) throw std::runtime_error("zlib uncompress failed: " + std::to_string(rc));
    return size;
}

}  // namespace zrbench

/*
 * Holds what the fuzz targets share: an abort on a broken check, a memory stream that refuses
 * writes past a cap, one expansion through the engine's ProcessData, and the encoder round trip
 * through the test library's Compress and Expand.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace zrfuzz {

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

int32_t CappedMemoryStream::Write(const void* buffer, int32_t count) {
    // A write that would cross the cap moves no byte at all rather than part of its bytes: at
    // position 8 with cap 10, a 4-byte write returns 0.
    if (Position() + count > cap_) return 0;
    return TMemoryStream::Write(buffer, count);
}

namespace {

// Asks the channel to stop at its first input chunk.
struct StopRequest {
    void operator()(int32_t& percentageDone) const { percentageDone = -1; }
};
StopRequest stopRequest;

}  // namespace

CodecResult ExpandStream(uint8_t method, const DecoderInput& in) {
    instcompress::TZRInstCompress engine(nullptr);
    if (in.locked) engine.SetKey(kFuzzKey);
    if (in.stopAtFirstChunk) engine.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&stopRequest));
    rtl::TMemoryStream source(in.stream, static_cast<int64_t>(in.streamSize));
    rtl::TMemoryStream dest;
    CodecResult run;
    engine.ProcessData(dest, source, static_cast<int32_t>(in.streamSize), in.destSize, method, run.checksum, true,
                       in.locked);
    run.output = Bytes(dest.Memory(), dest.Memory() + dest.Size());
    return run;
}

int RoundTrip(uint8_t method, const uint8_t* data, size_t size) {
    RoundTripInput in;
    if (!ParseRoundTripInput(data, size, in)) return -1;
    // A zero key means unkeyed, and Expand is told the entry is locked exactly when a key was
    // used.
    int32_t key = in.keyed ? kFuzzKey : 0;
    CodecResult packed = zrtest::Compress(method, in.plain, key);
    uint32_t sum = ByteSum(in.plain);
    Check(packed.checksum == sum, "compressing sums the plain bytes");
    CodecResult unpacked =
        zrtest::Expand(method, packed.output, static_cast<int32_t>(in.plain.size()), key, key != 0);
    Check(unpacked.output == in.plain, "expanding gives back the plain bytes");
    Check(unpacked.checksum == sum, "expanding sums the plain bytes");
    return 0;
}

}  // namespace zrfuzz

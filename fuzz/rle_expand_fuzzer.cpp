// RLE expander over arbitrary stored bytes: every byte sequence expands, so
// any exception is a finding, and the checksum is the sum of what came out.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrfuzz::DecoderInput in;
    if (!zrfuzz::ParseDecoderInput(data, size, in)) return -1;
    zrfuzz::CodecResult run = zrfuzz::ExpandStream(instcompress::kMethodRLE, in);
    zrfuzz::Check(run.checksum == zrfuzz::ByteSum(run.output), "checksum is the sum of the output");
    // The longest unit, escape and 255, writes 254 bytes from 2.
    zrfuzz::Check(run.output.size() <= in.streamSize * 127, "output bounded by the input");
    return 0;
}

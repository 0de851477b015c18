// LZH decoder over arbitrary streams and expanded sizes: every bit sequence
// decodes, so the one exception allowed is the bad checksum of input that
// ran out, once the zero padding past its end was used up; otherwise the
// output reaches the size and overshoots it by less than one longest match.
#include "codec_channel.h"
#include "fuzz_support.h"

namespace {
constexpr size_t kLongestMatch = 60;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrfuzz::DecoderInput in;
    if (!zrfuzz::ParseDecoderInput(data, size, in)) return -1;
    zrfuzz::CodecResult run;
    try {
        run = zrfuzz::ExpandStream(instcompress::kMethodLZH, in);
    } catch (const instcompress::EBadChecksum& e) {
        zrfuzz::Check(e.Message() == instcompress::kMsgBadChecksum, "the fixed message");
        zrfuzz::Check(instcompress::CodecState.PaddingLeft == 0, "only input that ran out fails");
        return 0;
    }
    auto wanted = static_cast<size_t>(in.destSize);
    zrfuzz::Check(run.output.size() >= wanted, "at least Destsize bytes");
    zrfuzz::Check(run.output.size() < wanted + kLongestMatch, "a last match overshoots by less than 60");
    zrfuzz::Check(run.checksum == zrfuzz::ByteSum(run.output), "checksum is the sum of the output");
    return 0;
}

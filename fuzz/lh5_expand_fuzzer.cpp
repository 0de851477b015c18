// LH5 decoder over arbitrary streams and expanded sizes. The failures it may
// report are a bad decode table and the bad checksum of input that ran out,
// once the zero padding past its end was used up; otherwise the output
// reaches the size and overshoots it by less than one longest match. Either
// way the work storage is released.
#include "codec_channel.h"
#include "fuzz_support.h"
#include "lh5/lh5_storage.h"

namespace {

constexpr size_t kLongestMatch = 256;

bool StorageReleased() {
    using namespace instcompress::lh5;
    return !LH5Window && !TreeLeft && !TreeRight && !SmallTable && !CharLenLengths && !CharLenTable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrfuzz::DecoderInput in;
    if (!zrfuzz::ParseDecoderInput(data, size, in)) return -1;
    zrfuzz::CodecResult run;
    try {
        run = zrfuzz::ExpandStream(instcompress::kMethodLH5, in);
    } catch (const instcompress::ELZHBadDecodeTable& e) {
        zrfuzz::Check(e.Message() == instcompress::kMsgBadDecodeTable, "the fixed message");
        zrfuzz::Check(StorageReleased(), "storage released after a bad table");
        return 0;
    } catch (const instcompress::EBadChecksum& e) {
        zrfuzz::Check(e.Message() == instcompress::kMsgBadChecksum, "the fixed message");
        zrfuzz::Check(instcompress::CodecState.PaddingLeft == 0, "only input that ran out fails");
        zrfuzz::Check(StorageReleased(), "storage released after input ran out");
        return 0;
    }
    zrfuzz::Check(StorageReleased(), "storage released after a run");
    auto wanted = static_cast<size_t>(in.destSize);
    zrfuzz::Check(run.output.size() >= wanted, "at least Destsize bytes");
    zrfuzz::Check(run.output.size() < wanted + kLongestMatch, "a last match overshoots by less than 256");
    zrfuzz::Check(run.checksum == zrfuzz::ByteSum(run.output), "checksum is the sum of the output");
    return 0;
}

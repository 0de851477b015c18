// LZM expansion of arbitrary stored data by the library's streamed path
// (short reads, the key's XOR, a stop request) and by the LZMA SDK's one-call
// LzmaDecode over the whole stream: the same bytes on success, the same
// verdict, and a failure that agrees with LzmaDecode's bytes as far as both
// went, never past the expanded size.
#include <algorithm>
#include <string>

#include "errors.h"
#include "fuzz_support.h"
#include "lzm/lzm_decode.h"
#include "lzm/lzm_format.h"
#include "rtl/byte_order.h"

extern "C" {
#include "LzmaDec.h"
}

namespace {

// Hands out at most step bytes per read, as a pipe or a slow disk may.
class ShortReads : public rtl::TMemoryStream {
public:
    ShortReads(const uint8_t* data, size_t size, int32_t step)
        : rtl::TMemoryStream(data, static_cast<int64_t>(size)), step_(step) {}
    int32_t Read(void* buffer, int32_t count) override {
        return rtl::TMemoryStream::Read(buffer, std::min(count, step_));
    }

private:
    int32_t step_;
};

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc referenceAllocator = {Allocate, Free};

// What LzmaDecode makes of the stream: the bytes, and whether the entry is
// whole (every stored byte used, exactly destSize bytes, no end marker).
struct Reference {
    zrfuzz::Bytes output;
    bool whole = false;
};

Reference DecodeWhole(const zrfuzz::Bytes& stored, int32_t destSize) {
    Reference r;
    if (stored.empty()) {
        r.whole = destSize == 0;
        return r;
    }
    instcompress::lzm::Header header;
    if (stored.size() < instcompress::lzm::kHeaderSize || !instcompress::lzm::DecodeHeader(stored.data(), header))
        return r;
    r.output.resize(static_cast<size_t>(destSize));
    SizeT outSize = r.output.size();
    SizeT inSize = stored.size() - instcompress::lzm::kHeaderSize;
    ELzmaStatus status;
    SRes result = LzmaDecode(r.output.data(), &outSize, stored.data() + instcompress::lzm::kHeaderSize, &inSize,
                             header.Properties, instcompress::lzm::kPropertiesSize, LZMA_FINISH_ANY, &status,
                             &referenceAllocator);
    r.output.resize(outSize);
    r.whole = result == SZ_OK && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK &&
              outSize == static_cast<size_t>(destSize) && inSize == stored.size() - instcompress::lzm::kHeaderSize;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrfuzz::DecoderInput in;
    if (!zrfuzz::ParseDecoderInput(data, size, in)) return -1;
    const zrfuzz::Bytes plainStored(in.stream, in.stream + in.streamSize);
    Reference expected = DecodeWhole(plainStored, in.destSize);

    zrfuzz::Bytes stored = plainStored;
    uint8_t keyBytes[4];
    rtl::StoreLE32(keyBytes, static_cast<uint32_t>(zrfuzz::kFuzzKey));
    if (in.locked)
        for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= keyBytes[i % 4];
    ShortReads source(stored.data(), stored.size(), static_cast<int32_t>(1 + size % 13));
    rtl::TMemoryStream dest;
    instcompress::lzm::ExpandSettings settings;
    settings.KeyBytes = in.locked ? keyBytes : nullptr;
    settings.LockedEntry = in.locked;
    auto stop = [](int32_t& percentageDone) { percentageDone = -1; };
    if (in.stopAtFirstChunk) settings.Progress = instcompress::TShowProgressEvent::Of(&stop);

    std::string error;
    uint32_t sum = 0;
    try {
        sum = instcompress::lzm::Expand(dest, source, static_cast<int32_t>(stored.size()), in.destSize, settings);
    } catch (const rtl::Exception& e) {
        error = e.Message().c_str();
    }
    const zrfuzz::Bytes output(dest.Memory(), dest.Memory() + dest.Size());
    zrfuzz::Check(output.size() <= static_cast<size_t>(in.destSize), "no byte past the expanded size");
    const bool stopped = in.stopAtFirstChunk && !stored.empty();
    if (error.empty()) {
        zrfuzz::Check(expected.whole && !stopped, "success only for a whole stream, read to its end");
        zrfuzz::Check(output == expected.output, "the same bytes as LzmaDecode");
        zrfuzz::Check(sum == zrfuzz::ByteSum(output), "the sum of the bytes written");
        zrfuzz::Check(source.Position() == static_cast<int64_t>(stored.size()), "every stored byte read");
        return 0;
    }
    zrfuzz::Check(!expected.whole || stopped, "a whole stream fails only when stopped");
    zrfuzz::Check(error == (in.locked ? instcompress::kMsgInvalidKey : instcompress::kMsgBadChecksum),
                  "the checksum error, or the key's for a locked entry");
    // On damage the coder drops what it decoded in the call that found it,
    // so how much each side reports depends on the input's chunks; both
    // are prefixes of the same decoding.
    const size_t common = std::min(output.size(), expected.output.size());
    zrfuzz::Check(std::equal(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(common),
                             expected.output.begin()),
                  "a failure wrote what LzmaDecode decoded, as far as both went");
    return 0;
}

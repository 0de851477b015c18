#include "differential.h"

#include <string>

#include "fuzz_support.h"
#include "reference.h"

namespace zrfuzz {

namespace {

struct Outcome {
    Bytes output;
    uint32_t checksum = 0;
    std::string error;
};

// The checksum a locked entry claims: any fixed value serves, since damage
// and a wrong key must be told apart the same way on both sides.
constexpr int32_t kClaimedChecksum = 0x01020304;

struct StopRequest {
    void operator()(int32_t& percentageDone) const { percentageDone = -1; }
};
StopRequest stopRequest;

template <class Body>
Outcome Run(const DecoderInput& in, Body body) {
    Outcome outcome;
    rtl::TMemoryStream source(in.stream, static_cast<int64_t>(in.streamSize));
    rtl::TMemoryStream dest;
    try {
        body(source, dest, outcome.checksum);
    } catch (const rtl::Exception& e) {
        outcome.error = std::string(e.ClassName()) + ": " + e.Message().c_str();
    }
    outcome.output.assign(dest.Memory(), dest.Memory() + dest.Size());
    return outcome;
}

}  // namespace

// A locked input goes through the entry's expansion (key, checksum and the
// wrong-key report); any other through the codec driver alone.
int ExpandBothWays(uint8_t method, const uint8_t* data, size_t size) {
    DecoderInput in;
    if (!ParseDecoderInput(data, size, in)) return -1;
    const auto storedSize = static_cast<int32_t>(in.streamSize);
    const Outcome engine = Run(in, [&](rtl::TStream& source, rtl::TStream& dest, uint32_t& checksum) {
        instcompress::TZRInstCompress component(nullptr);
        if (in.locked) component.SetKey(kFuzzKey);
        if (in.stopAtFirstChunk) component.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&stopRequest));
        if (in.locked)
            component.ExpandData(dest, source, storedSize, in.destSize, kClaimedChecksum, method, "", 2);
        else
            component.ProcessData(dest, source, storedSize, in.destSize, method, checksum, true, false);
    });
    const Outcome reference = Run(in, [&](rtl::TStream& source, rtl::TStream& dest, uint32_t& checksum) {
        zrref::Settings settings;
        if (in.locked) settings.key = kFuzzKey;
        if (in.stopAtFirstChunk) settings.onShowProgress = stopRequest;
        if (in.locked)
            zrref::ExpandData(settings, dest, source, storedSize, in.destSize, kClaimedChecksum, method, 2);
        else
            zrref::ProcessData(settings, dest, source, storedSize, in.destSize, method, checksum, true, false);
    });
    Check(engine.error == reference.error, "the same error");
    Check(engine.output == reference.output, "the same bytes written");
    Check(engine.checksum == reference.checksum, "the same checksum");
    return 0;
}

}  // namespace zrfuzz

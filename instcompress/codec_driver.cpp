// ProcessData: sets up the byte channel for one run and dispatches to a codec.
#include "codec_channel.h"
#include "instcompress.h"
#include "lh5/lh5.h"
#include "lzh/lzh.h"
#include "rle.h"
#include "rtl/heap_array.h"

namespace instcompress {

namespace {

// An expand-only build (the launchers, which must stay small) never names the
// encoders, so that they are not linked in.
void RunEncoder(uint8_t method) {
#ifdef ZR_EXPAND_ONLY
    // Every method other than LZH gets the LH5 message, since RunCodec only ever calls this with
    // LZH or LH5.
    rtl::Raise<EUnrecognizedCompressionMethod>(method == kMethodLZH ? "LZH compression disabled in this build"
                                                                    : "LH5 compression disabled in this build");
#else
    method == kMethodLZH ? LZHCompress() : LH5Compress();
#endif
}

// RLE has no encoder in any build, so only its expansion runs. An unknown method runs nothing,
// which leaves the sums at 0 and writes no bytes. destSize reaches the LZH and LH5 expanders only.
void RunCodec(uint8_t method, bool expand, int32_t destSize) {
    switch (method) {
        case kMethodRLE:
            if (!expand) rtl::Raise<EUnrecognizedCompressionMethod>(kMsgRLECompressDisabled);
            RLEExpand();
            break;
        case kMethodLZH:
            expand ? LZHExpand(destSize) : RunEncoder(method);
            break;
        case kMethodLH5:
            expand ? LH5Expand(destSize) : RunEncoder(method);
            break;
        default:
            break;  // no codec: no output, checksum 0
    }
}

}  // namespace

// Runs with no entry and lockedEntry false, so any output past the budget raises as a full budget
// rather than as damage.
void TZRInstCompress::ProcessData(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize,
                                  int32_t Destsize, uint8_t Method, uint32_t& checksum, bool Expand,
                                  bool Locked) {
    RunChannel(dest, source, Sourcesize, Destsize, Method, checksum, Expand, Locked, false, nullptr);
}

void FreeChannelBuffers() {
    rtl::FreeArray(CodecState.InBuffer);
    rtl::FreeArray(CodecState.OutBuffer);
    // The pointers are cleared with the buffers so that none is left pointing into freed memory.
    CodecState.InPtr = CodecState.InEnd = nullptr;
    CodecState.OutPtr = CodecState.OutEnd = nullptr;
}

void OpenChannel(rtl::TStream& dest, rtl::TStream& source, const TChannelSettings& settings) {
    TCodecState& s = CodecState;
    s.ProgressEvent = settings.Progress;
    s.Source = &source;
    s.Dest = &dest;
    rtl::AllocateArray(s.InBuffer, kChannelBufferSize);
    rtl::AllocateArray(s.OutBuffer, kChannelBufferSize);
    s.LockedEntry = settings.LockedEntry;
    s.PaddingLeft = kEndPaddingBytes;
    s.InputEnded = false;
    s.LastByte = 0;
    s.RunCount = 0;
    s.InputLeft = settings.InputBudget;
    s.InputSum = 0;
    s.OutputSum = 0;
    s.InputDone = 0;
    s.EntryOutput = settings.EntryOutput;
    s.OutputCrc = 0;
    s.OutputLeft = settings.OutputBudget;
    s.KeyOutput = settings.KeyOutput;
    s.KeyInput = settings.KeyInput;
    // The key is split least significant byte first: 0x11223344 gives KeyBytes 44 33 22 11, and
    // since KeyPos starts at 0 the first keyed byte uses 0x44.
    for (int i = 0; i < 4; ++i) s.KeyBytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(settings.Key) >> (8 * i));
    s.KeyPos = 0;
    // This comes last because StartChannel needs the budgets already set.
    StartChannel();
}

void FlushChannelOutput() {
    TCodecState& s = CodecState;
    if (s.OutPtr != s.OutBuffer) s.Dest->WriteBuffer(s.OutBuffer, static_cast<int32_t>(s.OutPtr - s.OutBuffer));
}

void TZRInstCompress::RunChannel(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                                 uint8_t Method, uint32_t& checksum, bool Expand, bool Locked, bool lockedEntry,
                                 TExpandedEntry* entry) {
    TChannelSettings settings;
    settings.Progress = onShowProgress_;
    settings.InputBudget = Sourcesize;
    settings.EntryOutput = entry != nullptr;
    // For compression the budget is computed unsigned so it wraps rather than overflowing:
    // Sourcesize 1000 with compressMargin_ 16 gives 984, and output past that raises
    // EUnableToCompress.
    settings.OutputBudget = entry    ? Destsize
                            : Expand ? kUnlimitedOutput
                                     : static_cast<int32_t>(static_cast<uint32_t>(Sourcesize) -
                                                            static_cast<uint32_t>(compressMargin_));
    settings.Key = key_;
    settings.KeyOutput = !Expand && key_ != 0;
    // Expansion keys only the input of a Locked source, so an expansion's output is never keyed,
    // as CodecMakeRoom requires.
    settings.KeyInput = Expand && key_ != 0 && Locked;
    settings.LockedEntry = lockedEntry;
    // The buffers are freed even when allocation or the codec raises.
    rtl::OnScopeExit freeBuffers(FreeChannelBuffers);
    OpenChannel(dest, source, settings);
    RunCodec(Method, Expand, Destsize);
    // The sums and OutputLeft are read only after this, since until then they leave out the
    // buffered bytes.
    SettleChannel();
    const TCodecState& s = CodecState;
    // The checksum is always taken over the uncompressed side.
    checksum = Expand ? s.OutputSum : s.InputSum;
    // The length written is Destsize minus the budget left, in 64 bits: Destsize 5000 with
    // OutputLeft 0 gives 5000.
    if (entry) *entry = {s.OutputSum, s.OutputCrc, static_cast<int64_t>(Destsize) - s.OutputLeft};
    FlushChannelOutput();
}

}  // namespace instcompress

/*
 * Compresses a source stream into an LZM entry's stored form with the LZMA SDK encoder. Compress
 * sets encoder properties from the level and the expected size, writes the 6-byte header through
 * the same budgeted, optionally keyed writer the coder uses, and then runs LzmaEnc_Encode. The SDK
 * pulls input through ReadSource, which sums the bytes read. It pushes output through WriteStored,
 * which keeps to the budget and applies the key, and it calls ReportProgress, which can ask for a
 * stop. Each adapter stores its own exception, and Compress raises it again after the coder has
 * returned, before it turns stops, overruns and error codes into an outcome.
 */
#include "lzm/lzm_encode.h"

#include <exception>

#include "codec_channel.h"
#include "errors.h"
#include "lzm/lzm_format.h"
#include "lzm/lzm_sdk.h"
#include "rtl/byte_order.h"

namespace instcompress::lzm {

namespace {

// One row per level, copied by EncoderProperties into the SDK's algo, fb and btMode fields.
struct LevelSettings {
    int Algorithm;   // 0 fast, 1 normal (optimal parsing)
    int FastBytes;   // match length at which the search stops
    int BinaryTree;  // 1: binary-tree match finder, 0: hash chains
};

// Index: TLZMLevel. Dictionary sizes are LZMLevelInfo's.
constexpr LevelSettings kLevels[] = {{0, 32, 0}, {1, 64, 1}, {1, 128, 1}, {1, 273, 1}};

// The SDK calls back into C++ through these; an exception must not cross
// its C frames, so it is kept and raised again once the coder has returned.
struct InStream {
    // The callbacks cast the pointer they receive to the whole struct, so Interface has to stay
    // the first member of each adapter.
    ISeqInStream Interface;
    rtl::TStream* Source;
    uint32_t Sum;
    std::exception_ptr Failure;
};

struct OutStream {
    ISeqOutStream Interface;
    rtl::TStream* Dest;
    // Bytes still allowed. The header is charged against it too, so StoredSize never exceeds the
    // caller's budget.
    int64_t Left;  // budget
    int64_t Written;
    const uint8_t* KeyBytes;  // null: not keyed
    // Counts every keyed byte written, header first. Key byte KeyPos & 3 is used, so the 4-byte
    // key keeps cycling across parts and calls.
    uint32_t KeyPos;
    bool OverBudget;
    std::exception_ptr Failure;
};

struct Progress {
    ICompressProgress Interface;
    const TShowProgressEvent* Event;
    int64_t Total;
    bool Stopped;
    std::exception_ptr Failure;
};

// The SDK reads a returned size of 0 as the end of the input, so a negative count from the source
// also ends it. Requests are capped at kChannelBufferSize bytes.
SRes ReadSource(void* p, void* buffer, size_t* size) {
    auto* in = static_cast<InStream*>(p);
    try {
        int32_t want = *size < static_cast<size_t>(kChannelBufferSize) ? static_cast<int32_t>(*size)
                                                                       : kChannelBufferSize;
        int32_t got = in->Source->Read(buffer, want);
        if (got < 0) got = 0;
        auto* bytes = static_cast<const uint8_t*>(buffer);
        in->Sum += ByteSum(bytes, bytes + got);
        *size = static_cast<size_t>(got);
        return SZ_OK;
    } catch (...) {
        in->Failure = std::current_exception();
        *size = 0;
        return SZ_ERROR_READ;
    }
}

// Writes one part of the output, keyed when locked.
void WriteKeyed(OutStream& out, const uint8_t* bytes, int32_t count) {
    if (!out.KeyBytes) {
        out.Dest->WriteBuffer(bytes, count);
        return;
    }
    // The XOR goes through a stack buffer, so a longer write is keyed and written in parts of at
    // most kChannelBufferSize bytes. For example, 5 bytes at KeyPos 6 use key bytes 2, 3, 0, 1, 2.
    uint8_t keyed[kChannelBufferSize];
    for (int32_t done = 0; done < count;) {
        int32_t part = count - done < kChannelBufferSize ? count - done : kChannelBufferSize;
        for (int32_t i = 0; i < part; ++i) keyed[i] = bytes[done + i] ^ out.KeyBytes[out.KeyPos++ & 3];
        out.Dest->WriteBuffer(keyed, part);
        done += part;
    }
}

// A write larger than what is left is refused whole, so no part of it reaches dest. Any write
// exception is kept for Compress rather than crossing the SDK.
size_t WriteStored(void* p, const void* buffer, size_t size) {
    auto* out = static_cast<OutStream*>(p);
    if (static_cast<int64_t>(size) > out->Left) {
        out->OverBudget = true;
        return 0;  // the coder stops with SZ_ERROR_WRITE
    }
    try {
        WriteKeyed(*out, static_cast<const uint8_t*>(buffer), static_cast<int32_t>(size));
        out->Left -= static_cast<int64_t>(size);
        out->Written += static_cast<int64_t>(size);
        return size;
    } catch (...) {
        out->Failure = std::current_exception();
        return 0;
    }
}

// An inSize of -1 is skipped. Otherwise it is clamped to Total, so the percentage cannot pass that
// of the full size. A percentage that is -1 after the handler has run records a stop, and
// SZ_ERROR_PROGRESS makes the coder return, as it also does when the handler throws.
SRes ReportProgress(void* p, UInt64 inSize, UInt64) {
    auto* progress = static_cast<Progress*>(p);
    if (!*progress->Event || inSize == static_cast<UInt64>(-1)) return SZ_OK;
    try {
        int64_t done = static_cast<int64_t>(inSize) < progress->Total ? static_cast<int64_t>(inSize) : progress->Total;
        int32_t percentageDone = ProgressPercent(static_cast<int32_t>(done), static_cast<int32_t>(progress->Total));
        (*progress->Event)(percentageDone);
        if (percentageDone != -1) return SZ_OK;
        progress->Stopped = true;
    } catch (...) {
        progress->Failure = std::current_exception();
    }
    return SZ_ERROR_PROGRESS;
}

// lc 3, lp 0 and pb 2 give the properties byte (2 * 5 + 0) * 9 + 3 = 93, and lc + lp = 3 is within
// what DecodeHeader accepts. No end marker is written, because the stream's length comes from the
// entry's size.
CLzmaEncProps EncoderProperties(TLZMLevel level, int64_t sourceSize) {
    const LevelSettings& settings = kLevels[static_cast<int>(level)];
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = LZMLevelInfo(level).DictionarySize;
    // A smaller entry gets a smaller dictionary: less memory on both sides,
    // the same stored bytes.
    props.reduceSize = sourceSize < 0 ? 0 : sourceSize > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<UInt32>(sourceSize);
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.algo = settings.Algorithm;
    props.fb = settings.FastBytes;
    props.btMode = settings.BinaryTree;
    props.numHashBytes = 4;
    props.writeEndMark = 0;
    props.numThreads = 1;
    return props;
}

// Owns the SDK encoder handle, so it is destroyed on every exit from Compress, exceptions
// included. A failed create raises out of memory.
class Encoder {
public:
    Encoder() : handle_(LzmaEnc_Create(&SdkAllocator)) {
        if (!handle_) rtl::RaiseOutOfMemory();
    }
    ~Encoder() { LzmaEnc_Destroy(handle_, &SdkAllocator, &SdkAllocator); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    CLzmaEncHandle Handle() const { return handle_; }

private:
    CLzmaEncHandle handle_;
};

}  // namespace

// A budget under kHeaderSize ends with TooLarge before any coding. A Key of 0 leaves the output
// unkeyed.
CompressResult Compress(rtl::TStream& dest, rtl::TStream& source, int64_t sourceSize, int32_t budget,
                        const CompressSettings& settings) {
    Encoder encoder;
    CLzmaEncProps props = EncoderProperties(settings.Level, sourceSize);
    if (LzmaEnc_SetProps(encoder.Handle(), &props) != SZ_OK) rtl::Raise<EUnableToCompress>(kMsgUnableToCompress);
    Header header;
    SizeT propertiesSize = kPropertiesSize;
    // Fills the five property bytes that follow the version byte in the header.
    LzmaEnc_WriteProperties(encoder.Handle(), header.Properties, &propertiesSize);

    uint8_t keyBytes[4];
    rtl::StoreLE32(keyBytes, static_cast<uint32_t>(settings.Key));
    InStream in{{ReadSource}, &source, 0, nullptr};
    OutStream out{{WriteStored}, &dest, budget, 0, settings.Key != 0 ? keyBytes : nullptr, 0, false, nullptr};
    Progress progress{{ReportProgress}, &settings.Progress, sourceSize, false, nullptr};

    CompressResult result;
    uint8_t headerBytes[kHeaderSize];
    EncodeHeader(header, headerBytes);
    if (WriteStored(&out, headerBytes, kHeaderSize) != kHeaderSize) {
        if (out.Failure) std::rethrow_exception(out.Failure);
        result.Outcome = CompressOutcome::TooLarge;
        return result;
    }
    SRes coded = LzmaEnc_Encode(encoder.Handle(), &out.Interface, &in.Interface, &progress.Interface,
                                &SdkAllocator, &SdkAllocator);
    // Stored failures are raised first, in the order input, output, progress. After them, a stop
    // outranks an overrun, and an overrun outranks the coder's error code.
    for (const auto& failure : {in.Failure, out.Failure, progress.Failure})
        if (failure) std::rethrow_exception(failure);
    result.StoredSize = static_cast<int32_t>(out.Written);
    result.Sum = in.Sum;
    if (progress.Stopped) result.Outcome = CompressOutcome::Stopped;
    else if (out.OverBudget) result.Outcome = CompressOutcome::TooLarge;
    else if (coded == SZ_ERROR_MEM) rtl::RaiseOutOfMemory();
    else if (coded != SZ_OK) rtl::Raise<EUnableToCompress>(kMsgUnableToCompress);
    return result;
}

}  // namespace instcompress::lzm

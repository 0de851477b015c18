#include "codec_channel.h"
#include "codec_storage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crc32.h"
#include "errors.h"
#include "rtl/system.h"

namespace instcompress {

ZR_CODEC_STORAGE TCodecState CodecState{};

#if defined(__SSE2__)
// Sixteen bytes at a time: each sum of absolute differences against zero
// adds eight bytes into one of two 64-bit lanes; the sum wraps at 32 bits,
// so only the lanes' low halves count.
uint32_t ByteSum(const uint8_t* from, const uint8_t* to) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (; to - from >= 16; from += 16)
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), zero));
    uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
    for (; from != to; ++from) sum += *from;
    return sum;
}
#else
// Eight bytes at a time, added pairwise into four 16-bit lanes; a lane
// takes at most 510 per word, so 128 words fit before it could carry.
uint32_t ByteSum(const uint8_t* from, const uint8_t* to) {
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr ptrdiff_t kWordsPerFold = 128;
    uint32_t sum = 0;
    while (to - from >= 8) {
        ptrdiff_t words = std::min((to - from) / 8, kWordsPerFold);
        uint64_t lanes = 0;
        for (const uint8_t* stop = from + words * 8; from != stop; from += 8) {
            uint64_t w;
            std::memcpy(&w, from, sizeof w);
            lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
        }
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                     (lanes >> 48));
    }
    for (; from != to; ++from) sum += *from;
    return sum;
}
#endif

namespace {

// The bytes handed out of the current chunk, counted before any key XOR
// (the buffer keeps the bytes as read). Leaves the chunk empty.
void SettleUsedChunk() {
    TCodecState& s = CodecState;
    s.InputSum += ByteSum(s.InBuffer, s.InPtr);
    s.InPtr = s.InEnd = s.InBuffer;
}

// The bytes from OutBuffer to OutPtr become stored bytes: keyed, summed and
// taken from the budget.
void SettleBufferedOutput() {
    TCodecState& s = CodecState;
    if (s.KeyOutput) {
        for (uint8_t* p = s.OutBuffer; p != s.OutPtr; ++p) *p = KeyByte(*p);
    }
    s.OutputSum += ByteSum(s.OutBuffer, s.OutPtr);
    if (s.EntryOutput)
        s.OutputCrc = Crc32Update(s.OutputCrc, s.OutBuffer, static_cast<size_t>(s.OutPtr - s.OutBuffer));
    s.OutputLeft -= static_cast<int32_t>(s.OutPtr - s.OutBuffer);
}

// Where the next output must stop: the buffer's end or the budget's.
uint8_t* OutputStop() {
    TCodecState& s = CodecState;
    int32_t room = s.OutputLeft <= 0 ? 0 : s.OutputLeft < kChannelBufferSize ? s.OutputLeft : kChannelBufferSize;
    return s.OutBuffer + room;
}

[[noreturn]] void RaiseUnableToCompress() { rtl::Raise<EUnableToCompress>(kMsgUnableToCompress); }

}  // namespace

void RaiseBadDecodeTable() {
    if (CodecState.LockedEntry) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    rtl::Raise<ELZHBadDecodeTable>(kMsgBadDecodeTable);
}

void RaiseMissingInput() {
    if (CodecState.LockedEntry) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    rtl::Raise<EBadChecksum>(kMsgBadChecksum);
}

int32_t ProgressPercent(int32_t done, int32_t total) {
    // 64-bit products cannot overflow; only a damaged budget gives total <= 0.
    if (total <= 0) return 0;
    if (total > 100000) return static_cast<int32_t>(done / (total / 100));
    return static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
}

void StartChannel() {
    TCodecState& s = CodecState;
    s.InPtr = s.InEnd = s.InBuffer;
    s.OutPtr = s.OutBuffer;
    s.OutEnd = OutputStop();
}

uint8_t CodecRefill() {
    TCodecState& s = CodecState;
    SettleUsedChunk();
    s.InputEnded = true;
    // A negative budget only comes from a damaged header: it ends the input.
    if (s.InputLeft <= 0) return 0;
    int32_t want = s.InputLeft < kChannelBufferSize ? s.InputLeft : kChannelBufferSize;
    int32_t got = s.Source->Read(s.InBuffer, want);
    if (got <= 0) return 0;
    s.InputLeft -= got;
    s.InEnd = s.InBuffer + got;
    if (s.ProgressEvent) {
        s.InputDone += got;
        int32_t percentageDone = ProgressPercent(s.InputDone, s.InputDone + s.InputLeft);
        s.ProgressEvent(percentageDone);
        if (percentageDone == -1) return 0;  // stop request: the chunk stays buffered
    }
    rtl::GiveUpTimeSlice();
    s.InputEnded = false;
    uint8_t b = *s.InPtr++;
    return s.KeyInput ? KeyByte(b) : b;
}

void CodecMakeRoom() {
    TCodecState& s = CodecState;
    if (s.OutputLeft - (s.OutPtr - s.OutBuffer) <= 0) {
        if (s.EntryOutput) RaiseMissingInput();
        RaiseUnableToCompress();
    }
    // Not the budget, so the buffer is full.
    SettleBufferedOutput();
    rtl::GiveUpTimeSlice();
    s.Dest->WriteBuffer(s.OutBuffer, kChannelBufferSize);
    s.OutPtr = s.OutBuffer;
    s.OutEnd = OutputStop();
}

void SettleChannel() {
    TCodecState& s = CodecState;
    s.InputSum += ByteSum(s.InBuffer, s.InPtr);
    SettleBufferedOutput();
}

}  // namespace instcompress

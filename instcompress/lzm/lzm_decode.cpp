#include "lzm/lzm_decode.h"

#include <algorithm>

#include "codec_channel.h"
#include "errors.h"
#include "lzm/lzm_format.h"
#include "lzm/lzm_sdk.h"
#include "rtl/byte_order.h"
#include "rtl/heap_array.h"
#include "rtl/system.h"

namespace instcompress::lzm {

namespace {

constexpr int32_t kChunkSize = kChannelBufferSize;

[[noreturn]] void RaiseDamaged(const ExpandSettings& settings) {
    if (settings.LockedEntry) rtl::Raise<EInvalidKey>(kMsgInvalidKey);
    rtl::Raise<EBadChecksum>(kMsgBadChecksum);
}

// The stored bytes in chunks, key undone, progress reported as the codec
// channel reports it.
class StoredInput {
public:
    StoredInput(rtl::TStream& source, int32_t storedSize, const ExpandSettings& settings)
        : source_(source), settings_(settings), left_(storedSize) {
        rtl::AllocateArray(chunk_, kChunkSize);
    }
    ~StoredInput() { rtl::FreeArray(chunk_); }
    StoredInput(const StoredInput&) = delete;
    StoredInput& operator=(const StoredInput&) = delete;

    const uint8_t* Next() const { return chunk_ + pos_; }
    size_t Available() const { return static_cast<size_t>(end_ - pos_); }
    void Consume(size_t count) { pos_ += static_cast<int32_t>(count); }
    // Nothing buffered, and nothing more will come.
    bool Exhausted() const { return pos_ == end_ && (left_ <= 0 || ended_); }

    // Reads the next chunk once the current one is used up; false when the
    // input has ended (budget spent, source dry, or a stop request).
    bool Refill() {
        if (pos_ != end_) return true;
        pos_ = end_ = 0;
        if (ended_ || left_ <= 0) return false;
        int32_t got = source_.Read(chunk_, std::min(left_, kChunkSize));
        if (got <= 0) return Stop();
        left_ -= got;
        if (settings_.Progress) {
            done_ += got;
            int32_t percentageDone = ProgressPercent(done_, done_ + left_);
            settings_.Progress(percentageDone);
            if (percentageDone == -1) return Stop();
        }
        rtl::GiveUpTimeSlice();
        if (settings_.KeyBytes)
            for (int32_t i = 0; i < got; ++i) chunk_[i] ^= settings_.KeyBytes[keyPos_++ & 3];
        end_ = got;
        return true;
    }

    // Exactly n bytes, or false.
    bool Take(uint8_t* to, int32_t n) {
        for (int32_t done = 0; done < n;) {
            if (!Refill()) return false;
            int32_t part = std::min(n - done, end_ - pos_);
            std::copy(chunk_ + pos_, chunk_ + pos_ + part, to + done);
            pos_ += part;
            done += part;
        }
        return true;
    }

private:
    bool Stop() {
        ended_ = true;
        return false;
    }

    rtl::TStream& source_;
    const ExpandSettings& settings_;
    uint8_t* chunk_ = nullptr;
    int32_t pos_ = 0;
    int32_t end_ = 0;
    int32_t left_;
    int32_t done_ = 0;
    uint32_t keyPos_ = 0;
    bool ended_ = false;
};

// The coder with a dictionary no larger than the entry needs: distances are
// checked against the dictionary size in the header or the bytes decoded so
// far, and an entry never has more bytes than its size.
class Decoder {
public:
    Decoder(const Header& header, int32_t expandedSize, const ExpandSettings& settings) {
        uint8_t properties[kPropertiesSize];
        std::copy(header.Properties, header.Properties + kPropertiesSize, properties);
        uint32_t needed = std::max<uint32_t>(static_cast<uint32_t>(expandedSize), 1);
        if (DictionarySize(header) > needed) rtl::StoreLE32(properties + 1, needed);
        LzmaDec_Construct(&state_);
        SRes result = LzmaDec_Allocate(&state_, properties, kPropertiesSize, &SdkAllocator);
        if (result == SZ_ERROR_MEM) rtl::RaiseOutOfMemory();
        if (result != SZ_OK) RaiseDamaged(settings);
        LzmaDec_Init(&state_);
    }
    ~Decoder() { LzmaDec_Free(&state_, &SdkAllocator); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    CLzmaDec& State() { return state_; }

private:
    CLzmaDec state_;
};

}  // namespace

uint32_t Expand(rtl::TStream& dest, rtl::TStream& source, int32_t storedSize, int32_t expandedSize,
                const ExpandSettings& settings) {
    if (storedSize < 0 || expandedSize < 0) RaiseDamaged(settings);
    if (storedSize == 0 && expandedSize == 0) return 0;
    StoredInput input(source, storedSize, settings);
    uint8_t headerBytes[kHeaderSize];
    Header header;
    if (!input.Take(headerBytes, kHeaderSize) || !DecodeHeader(headerBytes, header)) RaiseDamaged(settings);
    Decoder decoder(header, expandedSize, settings);
    CLzmaDec& state = decoder.State();

    uint32_t sum = 0;
    uint32_t outputLeft = static_cast<uint32_t>(expandedSize);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    for (;;) {
        if (state.dicPos == state.dicBufSize) state.dicPos = 0;
        size_t start = state.dicPos;
        // The limit keeps the coder from writing a byte past the entry's size.
        size_t limit = start + std::min<size_t>(state.dicBufSize - start, outputLeft);
        bool haveInput = input.Refill();
        SizeT inputSize = input.Available();
        SRes result = LzmaDec_DecodeToDic(&state, limit, input.Next(), &inputSize, LZMA_FINISH_ANY, &status);
        input.Consume(inputSize);
        size_t produced = state.dicPos - start;
        if (produced > 0) {
            dest.WriteBuffer(state.dic + start, static_cast<int32_t>(produced));
            sum += ByteSum(state.dic + start, state.dic + state.dicPos);
            outputLeft -= static_cast<uint32_t>(produced);
        }
        // Our streams carry no end marker: one before the entry's size is damage.
        if (result != SZ_OK || status == LZMA_STATUS_FINISHED_WITH_MARK) RaiseDamaged(settings);
        // At the entry's size the coder may still want the bytes that end
        // its range code (they come in the next chunk); nothing more.
        if (outputLeft == 0 && status != LZMA_STATUS_NEEDS_MORE_INPUT) break;
        // A coder that wants bytes there are none of: the stream is cut.
        if (!haveInput && produced == 0) RaiseDamaged(settings);
    }
    // Every stored byte belongs to the stream, which ends where the entry
    // does: anything else is damage, however the bytes decoded.
    if (status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || !input.Exhausted())
        RaiseDamaged(settings);
    return sum;
}

}  // namespace instcompress::lzm

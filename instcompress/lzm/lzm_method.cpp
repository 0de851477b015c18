// RegisterLZM: the component's custom-method events for LZM entries.
#include <iterator>

#include "lzm.h"
#include "lzm/lzm_decode.h"
#include "lzm/lzm_encode.h"
#include "rtl/byte_order.h"

namespace instcompress {

namespace {

constexpr TLZMLevelInfo kLevelInfo[] = {
    {"fast", 1u << 20}, {"normal", 8u << 20}, {"max", 32u << 20}, {"ultra", 64u << 20}};

// The handlers, owned by the engine they serve.
class TLZMMethod final : public rtl::TComponent {
public:
    TLZMMethod(TZRInstCompress& engine, TLZMLevel level) : rtl::TComponent(&engine), engine_(engine), level_(level) {}

    void Recognize(const rtl::String& id, bool& recognized) { recognized = id == kLZMMethodID; }

    // The component leaves the key lock to a custom method: an entry with
    // LockFlag 2 is XORed here, from its first stored byte, as the built-in
    // methods' entries are.
    void Expand(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t Destsize,
                const rtl::String& CompressID, int32_t& checksum) {
        if (CompressID != kLZMMethodID) return;  // not ours: as without a handler
        const int32_t lockFlag = engine_.ExpandingLockFlag();
        uint8_t keyBytes[4];
        rtl::StoreLE32(keyBytes, static_cast<uint32_t>(engine_.Key()));
        lzm::ExpandSettings settings;
        settings.KeyBytes = lockFlag == kLockWithXor ? keyBytes : nullptr;
        settings.LockedEntry = lockFlag > 0;
        settings.Progress = engine_.OnShowProgress();
        checksum = static_cast<int32_t>(lzm::Expand(dest, source, Sourcesize, Destsize, settings));
    }

    // Outputsize: the most bytes to write on the way in (EUnableToCompress
    // past it), those written on the way out. With a Key, the output is
    // XORed; the writer marks the entry locked.
    void Compress(rtl::TStream& dest, rtl::TStream& source, rtl::String& CompressID, int32_t& Outputsize,
                  int32_t& checksum) {
        CompressID = kLZMMethodID;
        lzm::CompressSettings settings;
        settings.Level = level_;
        settings.Key = engine_.Key();
        settings.Progress = engine_.OnShowProgress();
        int64_t sourceSize = source.Size() - source.Position();
        lzm::CompressResult result = lzm::Compress(dest, source, sourceSize, Outputsize, settings);
        if (result.Outcome != lzm::CompressOutcome::Done) rtl::Raise<EUnableToCompress>(kMsgUnableToCompress);
        Outputsize = result.StoredSize;
        checksum = static_cast<int32_t>(result.Sum);
    }

private:
    TZRInstCompress& engine_;
    TLZMLevel level_;
};

}  // namespace

const TLZMLevelInfo& LZMLevelInfo(TLZMLevel level) { return kLevelInfo[static_cast<int>(level)]; }

bool ParseLZMLevel(std::string_view name, TLZMLevel& level) {
    for (int i = 0; i < static_cast<int>(std::size(kLevelInfo)); ++i) {
        // ASCII case only, as entry names match: no locale's letters.
        if (SameEntryName(name, kLevelInfo[i].Name)) {
            level = static_cast<TLZMLevel>(i);
            return true;
        }
    }
    return false;
}

void RegisterLZM(TZRInstCompress& engine, TLZMLevel level) {
    auto* method = new TLZMMethod(engine, level);  // freed with the engine
    engine.SetOnRecognize(TRecognizeEvent::Bind<&TLZMMethod::Recognize>(method));
    engine.SetOnExpand(TExpandEvent::Bind<&TLZMMethod::Expand>(method));
    engine.SetOnCompress(TCompressEvent::Bind<&TLZMMethod::Compress>(method));
}

}  // namespace instcompress

// The codec driver and the component's expansion of one entry.
#include <utility>

#include "channel.h"
#include "codec_channel.h"
#include "errors.h"

namespace zrref {

using namespace instcompress;

namespace {

// Method bytes; with any other value RunCodec does nothing.
constexpr uint8_t kRLE = 1;
constexpr uint8_t kLZH = 2;
constexpr uint8_t kLH5 = 4;

// Zero bytes the LZH and LH5 bit readers may take after the input has ended
// before the input counts as missing. A bound the engine chose, not one the
// format gives, so it is taken from the engine rather than written again.
constexpr int32_t kZeroBytesAfterEnd = kEndPaddingBytes;

void RunCodec(Channel& channel, uint8_t method, bool expand, int32_t destSize) {
    if (method == kRLE) {
        // Only RLE expansion exists; a request to compress with it raises before any byte moves.
        if (!expand) rtl::Raise<EUnrecognizedCompressionMethod>("RLE compression disabled in this build");
        RLEExpand(channel);
    } else if (method == kLZH) {
        expand ? LZHExpand(channel, destSize) : LZHCompress(channel);
    } else if (method == kLH5) {
        expand ? LH5Expand(channel, destSize) : LH5Compress(channel);
    }
}

// What an entry's expansion wrote.
struct Written {
    uint32_t crc = 0;
    int32_t size = 0;
};

void Run(const Settings& settings, rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize, int32_t destSize,
         uint8_t method, uint32_t& checksum, bool expand, bool locked, bool lockedEntry, Written* entry) {
    ChannelSetup setup;
    setup.source = &source;
    setup.dest = &dest;
    setup.inputBudget = sourceSize;
    setup.entryOutput = entry != nullptr;
    // An entry may write exactly destSize bytes, and a plain expansion is unbounded. Compression
    // may write sourceSize less the margin, with the difference taken in uint32_t so that it wraps
    // modulo 2^32.
    setup.outputBudget =
        entry    ? destSize
        : expand ? INT32_MAX
                 : static_cast<int32_t>(static_cast<uint32_t>(sourceSize) - static_cast<uint32_t>(settings.compressMargin));
    // The key is undone on input only for a locked source, but it is applied to compressed output
    // whenever a key is set.
    setup.keyInput = expand && settings.key != 0 && locked;
    setup.keyOutput = !expand && settings.key != 0;
    setup.key = settings.key;
    setup.onShowProgress = settings.onShowProgress;
    setup.lockedEntry = lockedEntry;
    setup.zeroBytesAfterEnd = kZeroBytesAfterEnd;
    Channel channel(std::move(setup));
    RunCodec(channel, method, expand, destSize);
    // Expansion reports the sum of what it wrote, and compression the sum of what it read; both
    // are read before Flush.
    checksum = expand ? channel.OutputSum() : channel.InputSum();
    // Bytes written is destSize less the output budget left.
    if (entry) *entry = {channel.OutputCrc(), destSize - channel.OutputLeft()};
    channel.Flush();
}

}  // namespace

void ProcessData(const Settings& settings, rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize,
                 int32_t destSize, uint8_t method, uint32_t& checksum, bool expand, bool locked) {
    Run(settings, dest, source, sourceSize, destSize, method, checksum, expand, locked, false, nullptr);
}

void ExpandData(const Settings& settings, rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize,
                int32_t destSize, int32_t checksum, uint8_t method, int32_t lockFlag, std::optional<uint32_t> crc) {
    // Any positive flag marks a locked entry for error reporting, but only flag 2 makes Run undo
    // the key on input.
    const bool lockedEntry = lockFlag > 0;
    // For a locked entry every failure is reported as a wrong key.
    const auto fail = [lockedEntry]() {
        if (lockedEntry) rtl::Raise<EInvalidKey>("File locked -- valid key required");
        rtl::Raise<EBadChecksum>("Bad checksum during expansion -- data may be invalid");
    };
    if (lockedEntry && settings.key == 0) rtl::Raise<EInvalidKey>("File locked -- valid key required");
    if (destSize < 0) fail();
    uint32_t sum = 0;
    Written written;
    try {
        Run(settings, dest, source, sourceSize, destSize, method, sum, true, lockFlag == 2, lockedEntry, &written);
    } catch (const ELZHBadDecodeTable&) {
        if (lockedEntry) rtl::Raise<EInvalidKey>("File locked -- valid key required");
        throw;
    }
    if (written.size != destSize || (crc && written.crc != *crc)) fail();
    const auto expected = static_cast<uint32_t>(checksum);
    if (sum == expected) return;
    // A locked entry's stored checksum may also include the key: sum + key, in 32-bit wrapping
    // arithmetic.
    if (lockedEntry && static_cast<uint32_t>(settings.key) + sum == expected) return;
    fail();
}

}  // namespace zrref

// The LZM method: LZMA-coded custom entries, written by TArchiveWriter and
// read by the component through the handlers RegisterLZM sets.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_writer.h"
#include "instcompress_intf.h"
#include "lzm.h"
#include "lzm/lzm_format.h"
#include "lzm/lzm_memory.h"
#include "rtl/exception.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;
using zrtest::TestEntry;

namespace {

// Entry name used by every test; its 13 bytes are what kDataStart skips.
constexpr const char* kName = "Data\\File.bin";
constexpr int32_t kKey = 0x2468ACE1;
// Holds only when the kName entry is the archive's first entry. Its stored data then begins after
// the archive header, that entry's header and the name.
constexpr size_t kDataStart = kArchiveHeaderSize + kEntryHeaderSize + 13;  // after kName

// Copies the bytes into a shared buffer owned by the factory lambda. Each call can then open a
// fresh memory stream over them after the caller's Bytes are gone.
TArchiveEntrySource Source(const std::string& name, const Bytes& data, uint8_t method = kMethodCustom) {
    auto copy = std::make_shared<Bytes>(data);
    return {name.c_str(), static_cast<int32_t>(data.size()), method,
            [copy] { return std::make_unique<rtl::TMemoryStream>(copy->data(), copy->size()); }};
}

struct Packed {
    Bytes archive;
    std::vector<TArchiveEntryWritten> entries;
};

// Packs with LZM registered at the given level and the key set, writing under kLZMMethodID.
// Returns the archive bytes and what the writer reports per entry: chosen method, lock flag and
// sizes.
Packed Pack(const std::vector<TArchiveEntrySource>& sources, int32_t key = 0,
            TLZMLevel level = kLZMDefaultLevel) {
    TZRInstCompress engine(nullptr);
    RegisterLZM(engine, level);
    engine.SetKey(key);
    TArchiveWriter writer(engine);
    for (const auto& s : sources) writer.Add(s);
    rtl::TMemoryStream out;
    Packed p;
    p.entries = writer.Write(out, kLZMMethodID);
    p.archive.assign(out.Memory(), out.Memory() + out.Size());
    return p;
}

// What ExpandEntry gives for kName: the bytes, or the error's message with
// what had been written by then.
struct Outcome {
    Bytes output;
    std::string error;
};

// Expands with a default-level registration. An rtl::Exception is caught and kept as text, and the
// output keeps whatever reached dest before the throw, so callers can check partial writes.
Outcome ExpandName(const Bytes& archive, int32_t key = 0, TShowProgressEvent progress = {}) {
    TZRInstCompress engine(nullptr);
    RegisterLZM(engine);
    engine.SetKey(key);
    engine.SetOnShowProgress(progress);
    rtl::TMemoryStream in(archive.data(), static_cast<int64_t>(archive.size()));
    rtl::TMemoryStream dest;
    Outcome o;
    try {
        engine.ExpandEntry(in, dest, kName);
    } catch (const rtl::Exception& e) {
        o.error = e.Message().c_str();
    }
    o.output.assign(dest.Memory(), dest.Memory() + dest.Size());
    return o;
}

// One LZM entry of stored bytes as given, in an archive of its own.
Bytes CustomArchive(const Bytes& stored, int32_t originalSize, uint32_t checksum, int32_t lockFlag = 0) {
    // An entry built field by field, so tests can pair any stored bytes with any size, checksum
    // and lock flag.
    TestEntry e;
    e.name = kName;
    e.method = kMethodCustom;
    e.stored = stored;
    e.originalSize = originalSize;
    e.checksum = static_cast<int32_t>(checksum);
    e.lockFlag = lockFlag;
    // A TotalSize of at least 1, so that the walk visits an empty entry too.
    return zrtest::BuildArchive({e}, originalSize > 0 ? originalSize : 1, kLZMMethodID);
}

// Everything from kDataStart to the end. This is the entry's stored data only for a one-entry
// archive, as every Pack here gives.
Bytes StoredData(const Packed& p) {
    return Bytes(p.archive.begin() + static_cast<std::ptrdiff_t>(kDataStart), p.archive.end());
}

// Compared as exact strings against the caught messages.
constexpr const char* kBadChecksum = "Bad checksum during expansion -- data may be invalid";
constexpr const char* kFileLocked = "File locked -- valid key required";

}  // namespace

// Covers every level, no key, a positive key and a negative one, and four shapes of data from one
// byte to long runs.
TEST(LZM, EntriesReadBackAtEveryLevelAndKey) {
    const std::vector<std::pair<std::string, Bytes>> data = {
        {"one byte", {0x7E}},
        {"text", zrtest::HeaderText(70000, 3)},
        {"program", zrtest::ProgramBinary(300000, 5)},
        {"runs", zrtest::Repeat(0, 100000)},
    };
    for (TLZMLevel level : {TLZMLevel::Fast, TLZMLevel::Normal, TLZMLevel::Max, TLZMLevel::Ultra}) {
        for (int32_t key : {0, kKey, -42}) {
            for (const auto& [what, plain] : data) {
                SCOPED_TRACE(what + " at " + LZMLevelInfo(level).Name + ", key " + std::to_string(key));
                Packed p = Pack({Source(kName, plain)}, key, level);
                ASSERT_EQ(p.entries.size(), 1u);
                // A key forces the custom method. Without one, only the one-byte input is expected
                // stored: with key 0, {0x7E} gives kMethodStored, while with kKey it gives
                // kMethodCustom and kLockWithXor.
                const bool compressed = key != 0 || plain.size() > 1;
                EXPECT_EQ(p.entries[0].Method, compressed ? kMethodCustom : kMethodStored);
                // The lock flag is expected only on entries that were both compressed and keyed.
                EXPECT_EQ(p.entries[0].LockFlag, compressed && key != 0 ? kLockWithXor : 0);
                Outcome o = ExpandName(p.archive, key);
                EXPECT_EQ(o.error, "");
                EXPECT_TRUE(o.output == plain);
            }
        }
    }
}

// Noise does not shrink, so without a key the writer keeps it stored at its 50000 bytes. With a
// key it is still coded and locked.
TEST(LZM, StoresWhatDoesNotGetSmallerAndLocksEverythingWithAKey) {
    const Bytes noise = zrtest::Noise(50000, 9);
    Packed plain = Pack({Source(kName, noise)});
    EXPECT_EQ(plain.entries[0].Method, kMethodStored);
    EXPECT_EQ(plain.entries[0].CompressedSize, 50000);
    Packed locked = Pack({Source(kName, noise)}, kKey);
    EXPECT_EQ(locked.entries[0].Method, kMethodCustom);
    EXPECT_EQ(locked.entries[0].LockFlag, kLockWithXor);
    EXPECT_TRUE(ExpandName(locked.archive, kKey).output == noise);
}

// Checks the stored layout: version byte, properties byte, then a 4-byte little-endian dictionary
// size, then the coded stream.
TEST(LZM, StoredDataIsTheDocumentedHeaderThenTheStreamXoredWhenLocked) {
    const Bytes text = zrtest::HeaderText(20000, 1);
    Bytes data = StoredData(Pack({Source(kName, text)}, 0, TLZMLevel::Fast));
    ASSERT_GT(data.size(), size_t{lzm::kHeaderSize});
    EXPECT_EQ(data[0], lzm::kFormatVersion);
    // The properties byte is (pb * 5 + lp) * 9 + lc, so (2 * 5 + 0) * 9 + 3 = 93, that is 0x5D.
    EXPECT_EQ(data[1], (2 * 5 + 0) * 9 + 3);  // pb 2, lp 0, lc 3
    // The dictionary shrinks towards the entry's size, from the level's 1 MiB.
    const uint32_t dictionary = static_cast<uint32_t>(data[2] | data[3] << 8 | data[4] << 16 | data[5] << 24);
    // Must still cover the whole 20000-byte text yet fall below the Fast level's size, so it was
    // reduced for this entry.
    EXPECT_GE(dictionary, text.size());
    EXPECT_LT(dictionary, LZMLevelInfo(TLZMLevel::Fast).DictionarySize);

    Bytes locked = StoredData(Pack({Source(kName, text)}, kKey, TLZMLevel::Fast));
    // Locking adds no bytes: the same stream is XORed in place, header included.
    ASSERT_EQ(locked.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(locked[i], data[i] ^ static_cast<uint8_t>(static_cast<uint32_t>(kKey) >> (8 * (i % 4)))) << i;
}

// The rows of the component's outcome table for LZM: the same error classes
// and messages as the built-in methods, and never a byte past OriginalSize.
TEST(LZM, DamagedCutLockedAndEmptyEntriesEndAsTheBuiltInMethodsDo) {
    const Bytes text = zrtest::WordSoup(40000, 4);
    const uint32_t sum = zrtest::ByteSum(text);
    const int32_t size = static_cast<int32_t>(text.size());
    const Bytes data = StoredData(Pack({Source(kName, text)}));
    const Bytes lockedData = StoredData(Pack({Source(kName, text)}, kKey));
    Bytes flipped = data;
    // One bit flipped mid-stream, with the header left intact.
    flipped[data.size() / 2] ^= 0x10;
    Bytes badVersion = data;
    badVersion[0] = 2;
    Bytes hugeDictionary = data;
    // Byte 5 is the dictionary field's top byte, so 0x10 there puts the size at 0x10 << 24 or
    // above.
    hugeDictionary[5] = 0x10;  // 256 MiB and more
    Bytes wideLiterals = data;
    // Read as (pb * 5 + lp) * 9 + lc, the value 8 gives pb 0, lp 0, lc 8.
    wideLiterals[1] = 8;  // lc 8: tables of 1.5 MiB
    // Drops the stream's last 7 bytes while the header still declares the full size.
    const Bytes cut(data.begin(), data.end() - 7);
    Bytes overlong = data;
    overlong.push_back(0);

    // Each row pairs an archive and key with the exact message expected, or "" for success.
    struct Case {
        const char* what;
        Bytes archive;
        int32_t key;
        const char* error;
    } const cases[] = {
        {"intact", CustomArchive(data, size, sum), 0, ""},
        {"damaged", CustomArchive(flipped, size, sum), 0, kBadChecksum},
        {"cut", CustomArchive(cut, size, sum), 0, kBadChecksum},
        {"stored bytes past the stream", CustomArchive(overlong, size, sum), 0, kBadChecksum},
        {"unknown version", CustomArchive(badVersion, size, sum), 0, kBadChecksum},
        {"dictionary beyond every level", CustomArchive(hugeDictionary, size, sum), 0, kBadChecksum},
        {"literal tables beyond lc + lp 4", CustomArchive(wideLiterals, size, sum), 0, kBadChecksum},
        {"header cut", CustomArchive({1, 0x5D, 0}, size, sum), 0, kBadChecksum},
        {"size declared larger", CustomArchive(data, size + 1, sum), 0, kBadChecksum},
        {"size declared smaller", CustomArchive(data, size - 1, sum), 0, kBadChecksum},
        {"locked", CustomArchive(lockedData, size, sum, kLockWithXor), kKey, ""},
        {"locked, checksum key + S", CustomArchive(lockedData, size, sum + kKey, kLockWithXor), kKey, ""},
        {"locked, no key", CustomArchive(lockedData, size, sum, kLockWithXor), 0, kFileLocked},
        {"locked, wrong key", CustomArchive(lockedData, size, sum, kLockWithXor), kKey ^ 0x100, kFileLocked},
        {"locked, damaged", CustomArchive(flipped, size, sum, 1), kKey, kFileLocked},
        {"locked, cut", CustomArchive(Bytes(lockedData.begin(), lockedData.end() - 7), size, sum, kLockWithXor),
         kKey, kFileLocked},
        {"empty entry", CustomArchive({}, 0, 0), 0, ""},
        {"empty entry, damaged checksum", CustomArchive({}, 0, 1), 0, kBadChecksum},
        {"empty size over stored bytes", CustomArchive(data, 0, 0), 0, kBadChecksum},
        {"stored bytes, no size", CustomArchive({}, size, sum), 0, kBadChecksum},
    };
    // Checks every row two ways: the error text, and an output bounded by the size the entry's
    // header declares.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = ExpandName(c.archive, c.key);
        EXPECT_EQ(o.error, c.error);
        // Read back from the archive's first entry header, so rows that declare size + 1, size - 1
        // or 0 are bounded by their own claim.
        const int32_t declared = DecodeEntryHeader(c.archive.data() + kArchiveHeaderSize).OriginalSize;
        EXPECT_LE(o.output.size(), static_cast<size_t>(declared));
        if (o.error.empty()) {
            // A successful row yields the full text, or nothing when the entry declares 0 bytes.
            EXPECT_TRUE(o.output == (declared == 0 ? Bytes{} : text));
        }
    }
}

// What an expansion holds is the dictionary, which is the level's or the
// entry's size when that is smaller, whatever the header claims, plus the
// coder's tables: never the entry's size.
TEST(LZM, ExpansionHoldsTheDictionaryNotTheEntry) {
    // Allowance for the coder's tables on top of the dictionary.
    constexpr size_t kTables = 32u << 10;
    // 3 MiB, larger than the Fast dictionary, so holding the whole entry would exceed the bound
    // below.
    const Bytes large = zrtest::WordSoup(3u << 20, 8);
    Packed packed = Pack({Source(kName, large)}, 0, TLZMLevel::Fast);
    // Resets the peak counter so that only the expansion's allocations are measured, not the
    // packing's.
    lzm::ResetSdkPeakBytes();
    EXPECT_TRUE(ExpandName(packed.archive).output == large);
    EXPECT_LE(lzm::SdkPeakBytes(), LZMLevelInfo(TLZMLevel::Fast).DictionarySize + kTables);

    const Bytes small = zrtest::WordSoup(5000, 9);
    Bytes data = StoredData(Pack({Source(kName, small)}, 0, TLZMLevel::Ultra));
    // Rewrites the dictionary field to 0x04000000. This claims 64 MiB for an entry of 5000 bytes.
    data[2] = data[3] = data[4] = 0;
    data[5] = 0x04;  // a 64 MiB dictionary, the most a reader takes
    lzm::ResetSdkPeakBytes();
    EXPECT_EQ(ExpandName(CustomArchive(data, 5000, zrtest::ByteSum(small))).error, "");
    // The claim must not be honoured: the bound allows 8192 bytes plus tables, far under 64 MiB.
    EXPECT_LE(lzm::SdkPeakBytes(), 8192 + kTables);
}

namespace {

// Gives at most three bytes per read.
class TrickleStream : public rtl::TMemoryStream {
public:
    using rtl::TMemoryStream::TMemoryStream;
    // Caps each read at three bytes; smaller requests pass through unchanged.
    int32_t Read(void* buffer, int32_t count) override { return rtl::TMemoryStream::Read(buffer, count < 3 ? count : 3); }
};

}  // namespace

TEST(LZM, ShortReadsChangeNothingAndAStopEndsAsForTheOtherMethods) {
    const Bytes text = zrtest::MixedData(100000, 6);
    for (int32_t key : {0, kKey}) {
        SCOPED_TRACE(key);
        const Packed p = Pack({Source(kName, text)}, key);
        TZRInstCompress engine(nullptr);
        RegisterLZM(engine);
        engine.SetKey(key);
        std::vector<int32_t> percents;
        // Collects each percentage the engine reports, in call order.
        auto record = [&](int32_t& percentageDone) { percents.push_back(percentageDone); };
        engine.SetOnShowProgress(TShowProgressEvent::Of(&record));
        // The entry's data through ExpandData: the walk itself reads whole headers.
        const TEntryHeader h = DecodeEntryHeader(p.archive.data() + kArchiveHeaderSize);
        const Bytes data = StoredData(p);
        TrickleStream trickle(data.data(), static_cast<int64_t>(data.size()));
        rtl::TMemoryStream dest;
        // Expands straight from the trickle stream, so every short read hits the LZM handler's
        // input path.
        engine.ExpandData(dest, trickle, h.CompressedSize, h.OriginalSize, h.Checksum, h.Method, kLZMMethodID,
                          h.LockFlag);
        // The handler must consume exactly CompressedSize bytes despite the short reads, leaving
        // the stream where the next entry would start.
        EXPECT_EQ(trickle.Position(), h.CompressedSize);
        EXPECT_TRUE(Bytes(dest.Memory(), dest.Memory() + dest.Size()) == text);
        ASSERT_FALSE(percents.empty());
        // Progress never goes backwards and ends at 100.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);

        // Setting -1 in the progress callback asks the expansion to stop.
        auto stop = [](int32_t& percentageDone) { percentageDone = -1; };
        Outcome stopped = ExpandName(p.archive, key, TShowProgressEvent::Of(&stop));
        // A stop ends as the other methods' failures do: as a locked file when keyed, otherwise as
        // a bad checksum. Nothing is left in the output.
        EXPECT_EQ(stopped.error, key ? kFileLocked : kBadChecksum);
        EXPECT_TRUE(stopped.output.empty());
    }
}

// The launchers' one call accepts an LZM archive and expands its LH5
// installer; an LZM entry it cannot expand fails as a damaged one.
TEST(LZM, TheLaunchersCallReadsLZMArchivesWithoutTheCoder) {
    const Bytes program = zrtest::ProgramBinary(20000, 2);
    // An LH5 installer entry first, then an LZM entry holding the same bytes.
    Packed p = Pack({Source("Installer\\ZRInstall.exe", program, kMethodLH5), Source(kName, program)});
    rtl::TMemoryStream in(p.archive.data(), static_cast<int64_t>(p.archive.size())), dest;
    // ExpandInstaller returns 1 once the named LH5 entry is expanded.
    EXPECT_EQ(ExpandInstaller(in, dest, "Installer\\ZRInstall.exe", {}), 1);
    EXPECT_TRUE(Bytes(dest.Memory(), dest.Memory() + dest.Size()) == program);

    // Rewinds so that the second call walks the archive from its header again.
    in.SetPosition(0);
    rtl::TMemoryStream lzmDest;
    // Without the LZM handler, the custom entry must raise EBadChecksum. Returning normally is a
    // failure.
    try {
        ExpandInstaller(in, lzmDest, kName, {});
        ADD_FAILURE() << "an LZM entry expanded without the handler";
    } catch (const EBadChecksum&) {
    }
}

// Level names match with ASCII letters folded, as entry names do, and
// nothing else: no prefix, no trailing text, no other byte taken as a letter.
TEST(LZM, LevelNamesIgnoreAsciiCaseOnly) {
    // Any mix of ASCII case in the four level names matches.
    const std::vector<std::pair<std::string, TLZMLevel>> names = {
        {"fast", TLZMLevel::Fast}, {"FAST", TLZMLevel::Fast}, {"Normal", TLZMLevel::Normal},
        {"mAx", TLZMLevel::Max},   {"ULTRA", TLZMLevel::Ultra}};
    for (const auto& [name, expected] : names) {
        TLZMLevel level = kLZMDefaultLevel;
        EXPECT_TRUE(ParseLZMLevel(name, level)) << name;
        EXPECT_EQ(level, expected) << name;
    }
    // Rejects an empty name, a prefix, a longer word, trailing space, a digit for a letter, and
    // bytes above 0x7F, which are never folded as letters.
    for (const char* name : {"", "fas", "fastest", "max ", "ultr\xC1", "\xCD" "AX", "norma1"}) {
        // Preset to Ultra so that a failed parse can be seen to leave the level untouched.
        TLZMLevel level = TLZMLevel::Ultra;
        EXPECT_FALSE(ParseLZMLevel(name, level)) << name;
        EXPECT_EQ(level, TLZMLevel::Ultra) << "left as it was";
    }
}

// TZRInstCompress: the entry walk, the stored and custom methods, the key
// lock and the checksum outcomes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

#include "rle.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;
using zrtest::TestEntry;

namespace {

// The default name for every lookup. The tests also look it up in other cases, to show that ASCII
// case is ignored.
constexpr const char* kEntry = "Installer\\ZRInstall.exe";

// Each test gets a fresh temporary directory and engine. Keys and handlers set on engine_ carry
// over between ExpandFrom calls within one test.
class ComponentTest : public ::testing::Test {
protected:
    // Expands `name` from an archive file holding `archive`.
    Bytes ExpandFrom(const Bytes& archive, const char* name = kEntry) {
        // Every call writes over the same a.zri, so only the archive just passed is read.
        zrtest::WriteFile(dir_ / "a.zri", archive);
        rtl::TMemoryStream dest;
        // An exception from ExpandEntry leaves ExpandFrom before the return, so partial output is
        // lost with dest. Tests that check bytes written before a failure therefore keep their own
        // dest.
        engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, name);
        return Bytes(dest.Memory(), dest.Memory() + dest.Size());
    }

    zrtest::TempDir dir_;
    TZRInstCompress engine_;
};

// Header sizes and checksum come from the expanded bytes, not the stored ones. For stored {7, 148,
// 3} and plain {7, 7, 7}: originalSize 3, checksum 21.
TestEntry RLEEntry(const std::string& name, const Bytes& stored, const Bytes& plain) {
    TestEntry e;
    e.name = name;
    e.method = kMethodRLE;
    e.stored = stored;
    e.originalSize = static_cast<int32_t>(plain.size());
    e.checksum = static_cast<int32_t>(zrtest::ByteSum(plain));
    return e;
}

// All three entries whose names match ignoring ASCII case are appended in archive order: {1, 2},
// then the RLE run {7, 7, 7}, with "other" skipped. A name with no entry gives empty output, not
// an exception.
TEST_F(ComponentTest, ExpandsEveryMatchingEntryInOrderIgnoringAsciiCase) {
    Bytes archive = zrtest::BuildArchive({
        zrtest::StoredEntry("INSTALLER\\ZRINSTALL.EXE", {1, 2}),
        zrtest::StoredEntry("other", {9, 9, 9}),
        RLEEntry("installer\\zrinstall.exe", {7, 148, 3}, {7, 7, 7}),
    });
    EXPECT_EQ(ExpandFrom(archive), (Bytes{1, 2, 7, 7, 7}));
    EXPECT_EQ(ExpandFrom(archive, "Other"), (Bytes{9, 9, 9}));
    EXPECT_TRUE(ExpandFrom(archive, "missing").empty());
}

// The ASCII letters fold, but the last byte must be identical. So each name finds only the entry
// ending in the same byte.
TEST_F(ComponentTest, NonAsciiLettersMatchOnlyWhenIdentical) {
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("caf\xe9", {1}), zrtest::StoredEntry("CAF\xc9", {2})});
    EXPECT_EQ(ExpandFrom(archive, "CAF\xe9"), Bytes{1});
    EXPECT_EQ(ExpandFrom(archive, "caf\xc9"), Bytes{2});
}

// The second argument of BuildArchive is the archive's total, which ends the walk once the sizes
// read reach it.
TEST_F(ComponentTest, TotalSizeBoundsTheWalk) {
    auto a = zrtest::StoredEntry(kEntry, {1, 2, 3});
    auto empty = zrtest::StoredEntry(kEntry, {});
    auto b = zrtest::StoredEntry(kEntry, {4});
    // A total of 0 ends the walk before the first entry, though both entries match.
    EXPECT_TRUE(ExpandFrom(zrtest::BuildArchive({a, b}, 0)).empty());
    // After the first entry the total is reached: the later ones are not visited.
    EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({a, empty, b}, 3)), (Bytes{1, 2, 3}));
    // After a, 3 is still below 4, so the empty entry (adding 0) and then b (adding 1) are read,
    // reaching 4.
    EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({a, empty, b}, 4)), (Bytes{1, 2, 3, 4}));
}

// An empty file, a header cut to 20 bytes and a bare header all give no output and raise nothing.
TEST_F(ComponentTest, ShortOrHeaderOnlyArchivesYieldNothing) {
    Bytes header = zrtest::BuildArchive({});
    EXPECT_TRUE(ExpandFrom({}).empty());
    EXPECT_TRUE(ExpandFrom(Bytes(header.begin(), header.begin() + 20)).empty());
    EXPECT_TRUE(ExpandFrom(header).empty());
}

// The error text is built from the full path that was asked for.
TEST_F(ComponentTest, MissingArchiveRaisesOpenError) {
    rtl::TMemoryStream dest;
    try {
        engine_.ExpandEntry((dir_ / "none").c_str(), dest, kEntry);
        FAIL() << "no error";
    } catch (const rtl::EFOpenError& e) {
        EXPECT_EQ(std::string(e.Message()), "Cannot open file " + (dir_ / "none").string());
    }
}

TEST_F(ComponentTest, StoredEntriesAreCopiedAsTheyStand) {
    EXPECT_TRUE(ExpandFrom(zrtest::BuildArchive({zrtest::StoredEntry(kEntry, {})})).empty());
    // A damaged stored entry is copied in full, then refused.
    auto damaged = zrtest::StoredEntry(kEntry, {1, 2, 3});
    // The second byte becomes 0x42, so the byte sum no longer matches. All three bytes are still
    // written before EBadChecksum: the check comes after the copy.
    damaged.stored[1] ^= 0x40;
    zrtest::WriteFile(dir_ / "a.zri", zrtest::BuildArchive({damaged}));
    rtl::TMemoryStream dest;
    EXPECT_THROW(engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry), EBadChecksum);
    EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), (Bytes{1, 0x42, 3}));
    auto locked = zrtest::StoredEntry(kEntry, {1, 2, 3});
    // The engine's key is still the default 0 here, yet the entry is accepted.
    locked.lockFlag = 2;  // no key needed, no XOR
    EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({locked})), (Bytes{1, 2, 3}));
    auto cut = zrtest::StoredEntry(kEntry, {1, 2, 3});
    // Declaring 10 bytes over 3 stored ones makes the copy run out of input. That raises the
    // stream's read error, not a checksum error.
    cut.compressedSize = cut.originalSize = 10;
    try {
        ExpandFrom(zrtest::BuildArchive({cut}));
        FAIL() << "no error";
    } catch (const rtl::EReadError& e) {
        EXPECT_STREQ(e.Message().c_str(), "Stream read error");
    }
}

// The third BuildArchive argument reaches the handler as its id. The handler is called only for
// the custom entry, and the stored entry after it is still appended.
TEST_F(ComponentTest, CustomEntriesGoToTheHandler) {
    TestEntry custom;
    custom.name = kEntry;
    custom.method = kMethodCustom;
    custom.stored = {5, 6};
    custom.originalSize = 4;
    custom.checksum = 22;
    auto following = zrtest::StoredEntry(kEntry, {9});
    Bytes archive = zrtest::BuildArchive({custom, following}, -1, "XYZ");
    int calls = 0;
    // The handler gets the stored size (2) and the header's expanded size (4). It writes each
    // source byte twice, so 5 + 5 + 6 + 6 = 22, matching the header's checksum of 22.
    auto handler = [&](rtl::TStream& dest, rtl::TStream& source, int32_t sourceSize, int32_t destSize,
                       const rtl::String& id, int32_t& checksum) {
        ++calls;
        EXPECT_EQ(sourceSize, 2);
        EXPECT_EQ(destSize, 4);
        EXPECT_EQ(id, "XYZ");
        uint8_t in[2];
        source.ReadBuffer(in, 2);
        uint8_t out[4] = {in[0], in[0], in[1], in[1]};
        dest.WriteBuffer(out, 4);
        checksum = 22;
    };
    // Recognizes any id; it is set together with the expand handler.
    auto recognize = [](const rtl::String&, bool& recognized) { recognized = true; };
    engine_.SetOnRecognize(TRecognizeEvent::Of(&recognize));
    engine_.SetOnExpand(TExpandEvent::Of(&handler));
    EXPECT_EQ(ExpandFrom(archive), (Bytes{5, 5, 6, 6, 9}));
    EXPECT_EQ(calls, 1);
}

// Outcomes of the key and checksum tests, for a custom entry without a
// handler (its sum is 0) and for RLE and stored entries.
TEST_F(ComponentTest, KeyAndChecksumOutcomes) {
    // Accepted means ExpandFrom returned without raising either error.
    enum Outcome { Accepted, BadChecksum, InvalidKey };
    // Read across the table: for lock flag 1, the header may hold S or key + S, but a key of 0 is
    // refused. For RLE with key 9, 267 passes and 268 does not. A stored entry with lock flag 2
    // passes on S with key 0, but a wrong sum then reads as an invalid key. A locked custom entry
    // passes only when the checksum equals the key (77). A negative flag counts as unlocked.
    struct Case {
        const char* what;
        uint8_t method;
        int32_t lockFlag;
        int32_t key;
        int32_t checksum;  // for RLE and stored: added to the true sum 258
        Outcome outcome;
        int32_t originalSize = -1;  // -1: the true size (custom and unknown: 0)
    } const cases[] = {
        {"custom, unlocked, sum 0", kMethodCustom, 0, 0, 0, Accepted},
        {"custom, no handler gives no bytes", kMethodCustom, 0, 0, 0, BadChecksum, 1},
        {"custom, unlocked, sum differs", kMethodCustom, 0, 0, 1, BadChecksum},
        {"custom, locked, no key", kMethodCustom, 1, 0, 0, InvalidKey},
        {"custom, locked, checksum = key", kMethodCustom, 1, 77, 77, Accepted},
        {"custom, locked, wrong", kMethodCustom, 1, 77, 78, InvalidKey},
        {"RLE, unlocked, right", kMethodRLE, 0, 5, 0, Accepted},
        {"RLE, negative flag is unlocked", kMethodRLE, -1, 0, 1, BadChecksum},
        {"RLE, locked 1, S", kMethodRLE, 1, 9, 0, Accepted},
        {"RLE, locked 1, key + S", kMethodRLE, 1, 9, 9, Accepted},
        {"RLE, locked 1, neither", kMethodRLE, 1, 9, 10, InvalidKey},
        {"RLE, locked 1, key 0", kMethodRLE, 1, 0, 0, InvalidKey},
        {"stored, right", kMethodStored, 0, 0, 0, Accepted},
        {"stored, damaged", kMethodStored, 0, 5, 1, BadChecksum},
        {"stored, locked 2, no key needed", kMethodStored, 2, 0, 0, Accepted},
        {"stored, locked 2, key + S", kMethodStored, 2, 9, 9, Accepted},
        {"stored, locked 2, neither", kMethodStored, 2, 9, 10, InvalidKey},
        {"stored, locked 2, no key, wrong", kMethodStored, 2, 0, 1, InvalidKey},
        {"unknown method passes on sum 0", 200, 0, 0, 0, Accepted},
        {"unknown method gives no bytes", 200, 0, 0, 0, BadChecksum, 1},
        {"stored, more bytes than its size", kMethodStored, 0, 0, 0, BadChecksum, 2},
        {"stored, locked, fewer bytes than its size", kMethodStored, 2, 9, 0, InvalidKey, 4},
    };
    for (const auto& c : cases) {
        TestEntry e;
        e.name = kEntry;
        e.method = c.method;
        if (c.method == kMethodRLE || c.method == kMethodStored) {
            // 1 + 2 + 255 = 258. No byte is the RLE escape, so as RLE every byte is a literal and
            // both methods expand to the same three bytes.
            e.stored = {0x01, 0x02, 0xFF};  // stored or RLE literals: S = 258
            e.originalSize = 3;
            // The offset is added in uint32_t and then cast back to int32_t.
            e.checksum = static_cast<int32_t>(258u + static_cast<uint32_t>(c.checksum));
        } else {
            e.checksum = c.checksum;
            e.originalSize = 0;
        }
        // The overridden sizes test length mismatches. Three stored bytes against a size of 2 fail
        // the checksum, while a locked entry one byte short is reported as an invalid key.
        if (c.originalSize != -1) e.originalSize = c.originalSize;
        e.lockFlag = c.lockFlag;
        // The key is reset for every case, because engine_ is shared across the loop.
        engine_.SetKey(c.key);
        Outcome got = Accepted;
        try {
            // A total above the sizes, so that the walk reaches an empty entry.
            ExpandFrom(zrtest::BuildArchive({e}, e.originalSize + 1));
        } catch (const EBadChecksum& ex) {
            EXPECT_STREQ(ex.Message().c_str(), "Bad checksum during expansion -- data may be invalid");
            got = BadChecksum;
        } catch (const EInvalidKey& ex) {
            EXPECT_STREQ(ex.Message().c_str(), "File locked -- valid key required");
            got = InvalidKey;
        }
        EXPECT_EQ(got, c.outcome) << c.what;
    }
}

// A damaged expanded size over no stored data: the decoders do not make
// output from nothing (all-zero output would even match a checksum of 0).
TEST_F(ComponentTest, CodecEntriesWithoutDataFailWithoutOutput) {
    // LZH and LH5 entries with no stored bytes but a 16 MiB expanded size (16 << 20 = 16777216).
    for (uint8_t method : {kMethodLZH, kMethodLH5}) {
        for (int32_t lockFlag : {0, 2}) {
            TestEntry e;
            e.name = kEntry;
            e.method = method;
            e.originalSize = 16 << 20;
            e.lockFlag = lockFlag;
            // With lock flag 2 a nonzero key is set, so any failure comes from the missing data.
            // It is then reported as the locked message.
            engine_.SetKey(lockFlag ? 0x2468ACE : 0);
            zrtest::WriteFile(dir_ / "a.zri", zrtest::BuildArchive({e}));
            rtl::TMemoryStream dest;
            const std::string what = "method " + std::to_string(method) + ", lock flag " + std::to_string(lockFlag);
            try {
                engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry);
                ADD_FAILURE() << what << ": no error";
            } catch (const rtl::Exception& ex) {
                EXPECT_STREQ(ex.Message().c_str(), lockFlag ? "File locked -- valid key required"
                                                            : "Bad checksum during expansion -- data may be invalid")
                    << what;
            }
            // Neither decoder writes anything, even when the checksum would be 0.
            EXPECT_EQ(dest.Size(), 0) << what;
        }
    }
}

// Every method must give exactly the entry's expanded size: fewer or more
// bytes fail as a bad checksum (a wrong key when locked), and nothing past
// the size is ever written, however much the stored data would make.
TEST_F(ComponentTest, ExpandedLengthMustMatchTheSize) {
    const Bytes plain = zrtest::MixedData(10000, 21);
    // RLE: 3000 runs of 255 bytes (a literal and 254 copies) from 9000
    // stored bytes.
    Bytes runs;
    // Each triple expands to 255 sevens: 3000 × 255 = 765000 bytes from 9000 stored bytes.
    for (int i = 0; i < 3000; ++i) runs.insert(runs.end(), {7, RLEEscape, 255});
    const Bytes runsPlain(3000 * 255, 7);
    // Always writes the same 4 bytes, whose sum 1 + 2 + 3 + 4 = 10 also goes to checksum.
    auto custom = [](rtl::TStream& dest, rtl::TStream&, int32_t, int32_t, const rtl::String&, int32_t& checksum) {
        const uint8_t out[4] = {1, 2, 3, 4};
        dest.WriteBuffer(out, 4);
        checksum = 10;
    };
    engine_.SetOnExpand(TExpandEvent::Of(&custom));
    struct Method {
        const char* what;
        uint8_t method;
        Bytes stored;
        Bytes expanded;
    } const methods[] = {
        {"stored", kMethodStored, plain, plain},
        {"RLE", kMethodRLE, runs, runsPlain},
        {"LZH", kMethodLZH, zrtest::Compress(kMethodLZH, plain).output, plain},
        {"LH5", kMethodLH5, zrtest::Compress(kMethodLH5, plain).output, plain},
        {"custom", kMethodCustom, {}, {1, 2, 3, 4}},
    };
    for (const auto& m : methods) {
        const auto size = static_cast<int32_t>(m.expanded.size());
        // Each declared size is wrong for every method: for custom, 3, 5 and 10 all differ from 4.
        for (int32_t declared : {size - 1, size + 1, 10}) {
            for (int32_t lockFlag : {0, 1}) {
                TestEntry e;
                e.name = kEntry;
                e.method = m.method;
                e.stored = m.stored;
                e.originalSize = declared;
                // The checksum is the true sum with no key added. Lock flag 1 accepts it as S, so
                // the only fault left is the length.
                e.checksum = static_cast<int32_t>(zrtest::ByteSum(m.expanded));
                e.lockFlag = lockFlag;
                engine_.SetKey(lockFlag ? 99 : 0);
                zrtest::WriteFile(dir_ / "a.zri", zrtest::BuildArchive({e}, -1, "CUS"));
                rtl::TMemoryStream dest;
                const std::string what = std::string(m.what) + " declaring " + std::to_string(declared) +
                                         ", lock flag " + std::to_string(lockFlag);
                if (lockFlag)
                    EXPECT_THROW(engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry), EInvalidKey) << what;
                else
                    EXPECT_THROW(engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry), EBadChecksum) << what;
                // Output never runs past the declared size, however much more the stored data
                // would give.
                EXPECT_LE(dest.Size(), declared) << what;
            }
        }
        // The true size passes: the rule itself takes nothing valid away.
        TestEntry e;
        e.name = kEntry;
        e.method = m.method;
        e.stored = m.stored;
        e.originalSize = static_cast<int32_t>(m.expanded.size());
        e.checksum = static_cast<int32_t>(zrtest::ByteSum(m.expanded));
        engine_.SetKey(0);
        EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({e}, -1, "CUS")), m.expanded) << m.what;
    }
}

// Data damaged so that its byte sum stays right (two bytes swapped) is
// caught by the CRC when the header is marked as carrying one; a header
// without the marker, zeroed or filled, reads as before.
TEST_F(ComponentTest, MarkedCrcCatchesWhatTheSumMisses) {
    const Bytes plain = {1, 2, 3, 200};
    // Swapping the first two bytes keeps the byte sum at 206 (1 + 2 + 3 + 200).
    const Bytes swapped = {2, 1, 3, 200};
    const uint32_t crc = static_cast<uint32_t>(crc32(0, plain.data(), 4));
    enum Outcome { Accepted, BadChecksum, InvalidKey };
    const struct {
        const char* what;
        Bytes stored;
        std::optional<uint32_t> crc;
        uint8_t fill;
        int32_t lockFlag;
        Outcome outcome;
    } cases[] = {
        {"right CRC", plain, crc, 0, 0, Accepted},
        {"right CRC, locked", plain, crc, 0, 1, Accepted},
        {"swapped bytes", swapped, crc, 0, 0, BadChecksum},
        {"swapped bytes, locked", swapped, crc, 0, 1, InvalidKey},
        {"swapped bytes, no marker", swapped, std::nullopt, 0, 0, Accepted},
        {"swapped bytes, reserved filled", swapped, std::nullopt, 0xBC, 0, Accepted},
        {"swapped bytes, reserved filled with the marker's first byte", swapped, std::nullopt, 0x43, 0, Accepted},
    };
    for (const auto& c : cases) {
        for (uint8_t method : {kMethodStored, kMethodRLE}) {  // RLE: literals only, the same bytes
            TestEntry e;
            e.name = kEntry;
            e.method = method;
            e.stored = c.stored;
            e.originalSize = 4;
            e.checksum = static_cast<int32_t>(zrtest::ByteSum(plain));
            e.lockFlag = c.lockFlag;
            // nullopt builds a header without the CRC marker, so only the byte sum is checked.
            e.crc = c.crc;
            // Fills the header's reserved bytes with this value when no CRC is given. None of
            // these fills may be read as a marker.
            e.reservedFill = c.fill;
            engine_.SetKey(c.lockFlag ? 5 : 0);
            Outcome got = Accepted;
            try {
                // On acceptance the output equals the stored bytes, swapped ones included.
                EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({e})), c.stored) << c.what;
            } catch (const EBadChecksum&) {
                got = BadChecksum;
            } catch (const EInvalidKey&) {
                got = InvalidKey;
            }
            EXPECT_EQ(got, c.outcome) << c.what << ", method " << int{method};
        }
    }
}

// RLE with lock flag 2 and the default key 0 is refused, unlike a stored entry with the same flag.
TEST_F(ComponentTest, LockedEntryWithoutKeyFailsBeforeReading) {
    auto locked = RLEEntry(kEntry, {1, 2, 3}, {1, 2, 3});
    locked.lockFlag = 2;
    Bytes archive = zrtest::BuildArchive({locked});
    EXPECT_THROW(ExpandFrom(archive), EInvalidKey);
    zrtest::WriteFile(dir_ / "a.zri", archive);
    rtl::TMemoryStream dest;
    EXPECT_THROW(engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry), EInvalidKey);
    // Nothing is written, so the key is checked before any data is read.
    EXPECT_EQ(dest.Size(), 0);
}

TEST_F(ComponentTest, LockFlag2UndoesTheKeyXorAcrossChunks) {
    // 20000 distinct-ish literals (no 148), XORed with the key's bytes in
    // little-endian order, byte 8192 with the lowest key byte again.
    const int32_t key = 0x11223344;
    Bytes plain(20000);
    // Every value is below 97, so the plain data never holds the escape 148.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 97);
    Bytes stored = plain;
    const uint8_t keyBytes[4] = {0x44, 0x33, 0x22, 0x11};
    // Byte i is XORed with key byte i % 4, lowest byte first.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= keyBytes[i % 4];
    // 8192 % 4 == 0, so the XOR must restart from the lowest key byte across the chunk boundary.
    ASSERT_EQ(stored[8192], plain[8192] ^ 0x44);
    // Checked on the XORed form too, so every byte is a literal whichever order the XOR and the
    // RLE decoding take.
    for (uint8_t b : stored) ASSERT_NE(b, RLEEscape);
    auto entry = RLEEntry(kEntry, stored, plain);
    entry.lockFlag = 2;
    engine_.SetKey(key);
    // Lock flag 2 makes the engine undo the XOR with the key before the checksum is compared.
    EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({entry})), plain);
    // LockFlag 1: no XOR; the stored bytes themselves are the data.
    auto plainLocked = RLEEntry(kEntry, plain, plain);
    plainLocked.lockFlag = 1;
    EXPECT_EQ(ExpandFrom(zrtest::BuildArchive({plainLocked})), plain);
}

// Sizes no archive can have end the walk with the checksum error before
// anything is read or written: negative sizes, which could walk back to a
// header already read, and sizes past what TotalSize leaves.
TEST_F(ComponentTest, DamagedSizesFailTheWalkBeforeAnyOutput) {
    // Skipped: it does not match kEntry, so only its size moves the walk.
    auto loop = zrtest::StoredEntry("other", {});
    loop.compressedSize = -(25 + 5);
    auto negative = RLEEntry(kEntry, {}, {});
    negative.compressedSize = -7;
    auto negativeSize = zrtest::StoredEntry(kEntry, {1});
    negativeSize.originalSize = -1;
    const auto one = zrtest::StoredEntry(kEntry, {1});
    const auto two = zrtest::StoredEntry(kEntry, {2, 3});
    // Four skipped entries of 1 GiB each: a 32-bit count of them wraps to 0.
    auto gib = zrtest::StoredEntry("other", {});
    // 1 << 30 = 1073741824. Four of them total 2^32.
    gib.originalSize = 1 << 30;
    const struct {
        const char* what;
        Bytes archive;
    } cases[] = {
        {"skipped entry pointing back at its header", zrtest::BuildArchive({loop, one}, 100)},
        {"matched entry with a negative stored size", zrtest::BuildArchive({negative}, 1)},
        {"negative expanded size", zrtest::BuildArchive({negativeSize}, 1)},
        {"second entry past the total", zrtest::BuildArchive({one, two}, 2)},
        {"sizes that wrap a 32-bit count", zrtest::BuildArchive({gib, gib, gib, gib, one}, (1 << 30) + 1)},
    };
    for (const auto& c : cases) {
        zrtest::WriteFile(dir_ / "a.zri", c.archive);
        rtl::TMemoryStream dest;
        EXPECT_THROW(engine_.ExpandEntry((dir_ / "a.zri").c_str(), dest, kEntry), EBadChecksum) << c.what;
        // One byte may come from the first entry of "second entry past the total" before the
        // second one is refused.
        EXPECT_LE(dest.Size(), 1) << c.what;
    }
}

// A fresh component has no key, margin, elapsed time, handlers or options set, and an empty target
// path.
TEST(Component, StartsEmptyAndKeepsTargetPathBackslash) {
    TZRInstCompress c;
    EXPECT_EQ(c.Key(), 0);
    EXPECT_EQ(c.CompressMargin(), 0);
    EXPECT_EQ(c.ElapsedTime(), 0);
    EXPECT_FALSE(c.OnExpand());
    EXPECT_FALSE(c.OnShowProgress());
    EXPECT_FALSE(c.MakeDirectories() || c.ExceptionOnFileError() || c.CheckSpaceBeforeExpand());
    EXPECT_TRUE(c.TargetPath().empty());
    // A missing trailing backslash is added and an existing one is not doubled. An empty path
    // stays empty.
    for (auto [in, out] : {std::pair{"C:\\Setup", "C:\\Setup\\"}, {"C:\\Setup\\", "C:\\Setup\\"}, {"", ""}}) {
        c.SetTargetPath(in);
        EXPECT_EQ(c.TargetPath(), out);
    }
}

TEST(Component, OwnerFreesWhatItOwns) {
    // Static, so the local struct's constructor and destructor can reach it without capturing.
    static int alive = 0;
    struct Counted : rtl::TComponent {
        explicit Counted(rtl::TComponent* owner) : rtl::TComponent(owner) { ++alive; }
        ~Counted() override { --alive; }
    };
    {
        rtl::TComponent owner;
        new Counted(&owner);
        auto* freedEarly = new Counted(&owner);
        new Counted(&owner);
        // Deleting a child early removes it from its owner, so the owner does not free it again.
        delete freedEarly;  // unlinks itself from its owner
        EXPECT_EQ(alive, 2);
    }
    // Leaving the owner's scope frees the two remaining children.
    EXPECT_EQ(alive, 0);
}

}  // namespace

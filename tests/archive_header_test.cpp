// The archive and entry headers, and the method lookup.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;

namespace {

// An archive with no entries, so the stream holds only the header and the chosen method ID.
Bytes ValidHeader(const char* methodID = "NON") { return zrtest::BuildArchive({}, 0, methodID); }

void ReadHeader(TZRInstCompress& engine, const Bytes& bytes, TArchiveHeader& header, rtl::String& methodID) {
    rtl::TMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    engine.ReadArchiveHeader(stream, header, methodID);
}

TEST(ArchiveHeader, FieldsAreLittleEndianAtTheirOffsets) {
    TArchiveHeader h;
    std::copy(std::begin(kArchiveSignature), std::end(kArchiveSignature), h.Signature);
    std::copy("LH5", "LH5" + 3, h.MethodID);
    h.TotalSize = 0x01020304;
    h.ArchiveType = 1;
    h.LockFlag = 2;
    uint8_t b[kArchiveHeaderSize];
    EncodeArchiveHeader(h, b);
    // The signature's five bytes come first and the method ID follows at offset 5; TotalSize
    // 0x01020304 is at offset 8 with its lowest byte first.
    const Bytes expected = {'Z', 'R', 'I', 'A', 0x1A, 'L', 'H', '5', 4, 3, 2, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(Bytes(b, b + kArchiveHeaderSize), expected);
    TArchiveHeader back = DecodeArchiveHeader(b);
    EXPECT_EQ(back.TotalSize, 0x01020304);
    EXPECT_EQ(back.LockFlag, 2);

    TEntryHeader e;
    // Negative and extreme values check that the fields keep their sign through encode and decode:
    // NameLength -2 is stored as FE FF in two bytes.
    e.NameLength = -2;
    e.OriginalSize = -1;
    e.CompressedSize = 0x7FFFFFFF;
    e.Method = 4;
    e.Checksum = static_cast<int32_t>(0x80000000u);
    e.LockFlag = 2;
    uint8_t eb[kEntryHeaderSize];
    EncodeEntryHeader(e, eb);
    EXPECT_EQ(eb[0], 0xFE);
    EXPECT_EQ(eb[1], 0xFF);
    // Method is the single byte at offset 16, and the checksum's top byte 0x80 lands at offset 20.
    EXPECT_EQ(eb[16], 4);
    EXPECT_EQ(eb[20], 0x80);
    TEntryHeader eback = DecodeEntryHeader(eb);
    EXPECT_EQ(eback.NameLength, -2);
    EXPECT_EQ(eback.OriginalSize, -1);
    EXPECT_EQ(eback.CompressedSize, 0x7FFFFFFF);
    EXPECT_EQ(eback.Checksum, e.Checksum);
}

// Every length from 0 up to one byte short of a header gives the default header: no exception is
// raised and no field is taken from the bytes.
TEST(ArchiveHeader, ShortStreamGivesDefaultHeaderWithoutReading) {
    TZRInstCompress engine;
    for (size_t n = 0; n < kArchiveHeaderSize; ++n) {
        // Even garbage is not examined when it is too short to be a header.
        Bytes bytes(n, 0xEE);
        TArchiveHeader h;
        rtl::String id;
        ReadHeader(engine, bytes, h, id);
        EXPECT_EQ(h.TotalSize, 0) << n;
        EXPECT_EQ(h.ArchiveType, 1) << n;
        EXPECT_EQ(id.size(), 3u) << n;
    }
}

// Each case spoils one byte of a valid header: offset 0 is in the signature, offset 4 is its 0x1A
// byte, and offset 12 holds the archive type, of which only 1 passes.
TEST(ArchiveHeader, ChecksRunInOrder) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        const char* message;
    } const cases[] = {
        {"lower-case signature", 0, 'z', "Can't recognize compressed file header"},
        {"0x00 in place of 0x1A", 4, 0x00, "Can't recognize compressed file header"},
        {"type 0", 12, 0, "Archive type must be caMulti"},
        {"type 2", 12, 2, "Archive type must be caMulti"},
    };
    TZRInstCompress engine;
    for (const auto& c : cases) {
        Bytes bytes = ValidHeader();
        bytes[c.offset] = c.value;
        TArchiveHeader h;
        rtl::String id;
        try {
            ReadHeader(engine, bytes, h, id);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const rtl::Exception& e) {
            EXPECT_STREQ(e.Message().c_str(), c.message) << c.what;
        }
    }
    // Both wrong: the signature is reported.
    Bytes both = ValidHeader();
    both[1] = 'r';
    both[12] = 7;
    TArchiveHeader h;
    rtl::String id;
    // Signature and type are both damaged here, and the signature error (EInvalidHeader) is the
    // one raised, so the signature is checked first.
    EXPECT_THROW(ReadHeader(engine, both, h, id), EInvalidHeader);
}

// Without a handler the method ID must match the table exactly, so "lh5" is refused. Once a
// handler accepts it, the ID is passed to the handler unchanged and returned as read.
TEST(ArchiveHeader, MethodIDComparesWithCaseAndAsksTheHandler) {
    TZRInstCompress engine;
    TArchiveHeader h;
    rtl::String id;
    ReadHeader(engine, ValidHeader("LH5"), h, id);
    EXPECT_EQ(id, "LH5");
    try {
        ReadHeader(engine, ValidHeader("lh5"), h, id);
        ADD_FAILURE() << "lower-case ID accepted";
    } catch (const EUnrecognizedCompressionMethod& e) {
        EXPECT_STREQ(e.Message().c_str(), "Unrecognized compression method: \"lh5\" in header");
    }
    rtl::String asked;
    auto accept = [&](const rtl::String& compressID, bool& recognized) {
        asked = compressID;
        recognized = true;
    };
    engine.SetOnRecognize(TRecognizeEvent::Of(&accept));
    ReadHeader(engine, ValidHeader("lh5"), h, id);
    EXPECT_EQ(asked, "lh5");
    EXPECT_EQ(id, "lh5");
    // Any ID the handler accepts maps to the custom method slot.
    EXPECT_EQ(engine.FindMethod("XYZ"), kMethodCustom);
}

TEST(ArchiveHeader, FindMethodKnowsTheTable) {
    TZRInstCompress engine;
    const char* ids[] = {"NON", "RLE", "LZH", "CUS", "LH5"};
    // The table's order gives each method its number: NON 0, RLE 1, LZH 2, CUS 3, LH5 4.
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(engine.FindMethod(ids[i]), i);
    auto refuse = [](const rtl::String&, bool& recognized) { recognized = false; };
    engine.SetOnRecognize(TRecognizeEvent::Of(&refuse));
    // With a refusing handler, an ID that differs from "NON" only in case is still unknown.
    EXPECT_THROW(engine.FindMethod("Non"), EUnrecognizedCompressionMethod);
}

TEST(ArchiveHeader, InitSetsLockFlagOnlyForPositiveKey) {
    TZRInstCompress engine;
    TArchiveHeader h;
    // Negative and zero keys leave LockFlag 0, and a positive key sets it to 2. The other fields
    // are set the same way for each key.
    for (auto [key, flag] : {std::pair{-5, 0}, {0, 0}, {7, 2}}) {
        engine.SetKey(key);
        engine.InitArchiveHeader(h, "LZH", 1, 42);
        EXPECT_EQ(h.LockFlag, flag) << key;
        EXPECT_EQ(std::string(h.MethodID, 3), "LZH");
        EXPECT_EQ(h.TotalSize, 42);
        EXPECT_EQ(h.Reserved, 0);
    }
}

// The reader gives false instead of raising when the entry is cut short or the name length is
// negative.
TEST(EntryHeader, ReadsNameAndStopsAtCutsAndNegativeLengths) {
    TZRInstCompress engine;
    auto read = [&](const Bytes& bytes, rtl::String& name, int64_t* position = nullptr) {
        rtl::TMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        TEntryHeader h;
        bool ok = engine.ReadEntryHeader(s, h, name);
        if (position) *position = s.Position();
        return ok;
    };
    Bytes archive = zrtest::BuildArchive({zrtest::StoredEntry("dir\\file", {1, 2, 3})});
    Bytes entry(archive.begin() + kArchiveHeaderSize, archive.end());
    rtl::String name;
    int64_t position = 0;
    EXPECT_TRUE(read(entry, name, &position));
    EXPECT_EQ(name, "dir\\file");
    // After "dir\\file" (8 bytes), the stream sits right after the name, where the entry's data
    // begins.
    EXPECT_EQ(position, kEntryHeaderSize + 8);  // left at the first data byte

    // 24 bytes are fewer than one entry header, and 30 bytes hold the header but not the full
    // eight-byte name.
    EXPECT_FALSE(read(Bytes(entry.begin(), entry.begin() + 24), name));  // header cut
    EXPECT_FALSE(read(Bytes(entry.begin(), entry.begin() + 30), name));  // name cut
    Bytes empty = zrtest::BuildArchive({zrtest::StoredEntry("", {})});
    // A zero-length name is valid and gives an empty name.
    EXPECT_TRUE(read(Bytes(empty.begin() + kArchiveHeaderSize, empty.end()), name));
    EXPECT_TRUE(name.empty());
    Bytes negative = entry;
    // Setting both length bytes to FF gives length -1, which is refused, and the name comes back
    // empty.
    negative[0] = 0xFF;
    negative[1] = 0xFF;
    EXPECT_FALSE(read(negative, name));
    EXPECT_TRUE(name.empty());
}

}  // namespace

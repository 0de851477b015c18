// The archive writer against the component's own reader.
#include <gtest/gtest.h>

#include "archive_directory.h"
#include "archive_writer.h"
#include "entry_path.h"
#include "test_support.h"

using namespace instcompress;
using zrtest::Bytes;

namespace {

TArchiveEntrySource Source(const std::string& name, const Bytes& data, uint8_t method) {
    // The data is copied into a shared buffer, so every stream the factory opens reads the same
    // bytes after the caller's vector is gone.
    auto copy = std::make_shared<Bytes>(data);
    return {name.c_str(), static_cast<int32_t>(data.size()), method,
            [copy] { return std::make_unique<rtl::TMemoryStream>(copy->data(), copy->size()); }};
}

struct Written {
    Bytes archive;
    std::vector<TArchiveEntryWritten> entries;
};

Written WriteArchive(const std::vector<TArchiveEntrySource>& sources, int32_t key = 0) {
    TZRInstCompress engine(nullptr);
    engine.SetKey(key);
    TArchiveWriter writer(engine);
    for (const auto& s : sources) writer.Add(s);
    rtl::TMemoryStream out;
    Written w;
    // Write returns the entries as they were written; "LH5" is the method ID placed in the archive
    // header.
    w.entries = writer.Write(out, "LH5");
    w.archive.assign(out.Memory(), out.Memory() + out.Size());
    return w;
}

// Reads an entry back the way an installer does: ExpandEntry on a file.
Bytes ExpandByName(const Bytes& archive, const std::string& name, int32_t key) {
    zrtest::TempDir dir;
    // ExpandEntry takes a file path, so the archive is first written to a file in a temporary
    // directory.
    zrtest::WriteFile(dir / "a.zra", archive);
    TZRInstCompress engine(nullptr);
    engine.SetKey(key);
    rtl::TMemoryStream dest;
    engine.ExpandEntry((dir / "a.zra").c_str(), dest, name.c_str());
    return Bytes(dest.Memory(), dest.Memory() + dest.Size());
}

TArchiveDirectory Directory(const Bytes& archive) {
    TZRInstCompress engine(nullptr);
    rtl::TMemoryStream stream(archive.data(), static_cast<int64_t>(archive.size()));
    return ReadArchiveDirectory(engine, stream);
}

}  // namespace

TEST(ArchiveWriter, EveryMethodAndKeyReadsBackThroughExpandEntry) {
    const std::vector<std::pair<std::string, Bytes>> data = {
        {"empty", {}}, {"one", {0xFF}}, {"text", zrtest::HeaderText(70000, 3)}, {"noise", zrtest::Noise(20000, 7)}};
    for (uint8_t method : {kMethodStored, kMethodLZH, kMethodLH5}) {
        for (int32_t key : {0, 0x5A17C3E1, -42}) {
            // Stored entries are never locked, as checked further down, so a key would change
            // nothing for them.
            if (method == kMethodStored && key != 0) continue;
            std::vector<TArchiveEntrySource> sources;
            for (const auto& [name, bytes] : data) sources.push_back(Source("dir\\" + name, bytes, method));
            Written w = WriteArchive(sources, key);
            std::string what = std::string(kMethodIDs[method]) + " key " + std::to_string(key);
            for (const auto& [name, bytes] : data)
                EXPECT_EQ(ExpandByName(w.archive, "DIR\\" + name, key), bytes) << what << " " << name;

            auto dir = Directory(w.archive);
            // 0 + 1 + 70000 + 20000: the header's total is the sum of the original sizes.
            EXPECT_EQ(dir.Header.TotalSize, 90001) << what;
            EXPECT_EQ(dir.Header.ArchiveType, kArchiveTypeMulti);
            // Only a positive key sets the archive's flag to 2. Key -42 leaves it 0, while its
            // compressed entries are still locked, as the next check shows.
            EXPECT_EQ(dir.Header.LockFlag, key > 0 ? 2 : 0) << what;
            ASSERT_EQ(dir.Entries.size(), data.size()) << what;
            for (const auto& e : dir.Entries) {
                bool compressed = e.Header.Method != kMethodStored;
                EXPECT_EQ(e.Header.LockFlag, compressed && key != 0 ? kLockWithXor : 0) << what << e.Name.c_str();
                // Locked entries are never stored in the clear; unlocked ones
                // are stored when compressing does not pay.
                bool expectCompressed = method != kMethodStored && e.Header.OriginalSize > 0 &&
                                        (key != 0 || std::string_view(e.Name) == "dir\\text");
                EXPECT_EQ(compressed, expectCompressed) << what << " " << e.Name.c_str();
            }
        }
    }
}

TEST(ArchiveWriter, LockedDataIsXoredAndNeedsTheKey) {
    Bytes text = zrtest::HeaderText(5000, 3);
    Written plain = WriteArchive({Source("t", text, kMethodLH5)});
    Written locked = WriteArchive({Source("t", text, kMethodLH5)}, 0x01020304);
    // Locking must not change the compressed size, so the two archives can be compared byte by
    // byte.
    ASSERT_EQ(plain.archive.size(), locked.archive.size());
    // The data starts after both headers and the one-byte name "t".
    size_t dataStart = kArchiveHeaderSize + kEntryHeaderSize + 1;
    for (size_t i = dataStart; i < plain.archive.size(); ++i)
        ASSERT_EQ(plain.archive[i] ^ locked.archive[i], 4 - (i - dataStart) % 4) << i;
    // Both a missing key and a key off by one are detected, not expanded into garbage.
    EXPECT_THROW(ExpandByName(locked.archive, "t", 0), EInvalidKey);
    EXPECT_THROW(ExpandByName(locked.archive, "t", 0x01020305), EInvalidKey);
}

TEST(ArchiveWriter, EmptyEntriesGoWhereTheReaderStillSeesThem) {
    Written w = WriteArchive({Source("first", {1, 2}, kMethodStored), Source("e1", {}, kMethodLH5),
                              Source("last", {3}, kMethodLH5), Source("e2", {}, kMethodStored)});
    std::vector<std::string> names;
    for (const auto& e : Directory(w.archive).Entries) names.emplace_back(e.Name);
    // The two empty entries end up just before "last", the final entry that has data. "first"
    // keeps its place.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "e1", "e2", "last"}));
    // If every entry is empty, there is no entry with data to place them before, so the write is
    // refused. An archive with no entries at all is still written.
    EXPECT_THROW(WriteArchive({Source("a", {}, kMethodLH5), Source("b", {}, kMethodLH5)}), EArchiveWriteError);
    EXPECT_TRUE(Directory(WriteArchive({}).archive).Entries.empty());
}

TEST(ArchiveWriter, RefusesWhatTheReaderCouldNotTellApart) {
    TZRInstCompress engine(nullptr);
    TArchiveWriter writer(engine);
    writer.Add(Source("Installer\\ZRInstall.exe", {1}, kMethodLH5));
    // This name differs from the one already added only in case, so a reader could not tell the
    // two apart.
    EXPECT_THROW(writer.Add(Source("INSTALLER\\zrinstall.EXE", {1}, kMethodLH5)), EArchiveWriteError);
    // 32768 characters is one more than a signed two-byte name length can hold.
    EXPECT_THROW(writer.Add(Source(std::string(32768, 'n'), {1}, kMethodLH5)), EArchiveWriteError);
    // The custom method has no compressor here, and RLE is refused with its own exception and
    // message.
    EXPECT_THROW(writer.Add(Source("custom", {1}, kMethodCustom)), EArchiveWriteError);
    try {
        writer.Add(Source("rle", {1}, kMethodRLE));
        ADD_FAILURE() << "RLE accepted";
    } catch (const EUnrecognizedCompressionMethod& e) {
        EXPECT_EQ(e.Message(), kMsgRLECompressDisabled);
    }
}

TEST(ArchiveWriter, ASourceShorterThanItsSizeFailsTheWrite) {
    Bytes text = zrtest::HeaderText(30000, 3);
    for (uint8_t method : {kMethodStored, kMethodLH5, kMethodLZH}) {
        auto source = Source("t", text, method);
        // The size claims 40000 bytes while the stream holds only 30000, and every method must
        // notice the shortfall.
        source.Size = 40000;
        EXPECT_THROW(WriteArchive({source}), EArchiveWriteError) << int(method);
    }
}

TEST(ArchiveWriter, AStopRequestEndsTheWrite) {
    TZRInstCompress engine(nullptr);
    int calls = 0;
    // Answering -1 asks the component to stop, and the writer turns that into EArchiveWriteError.
    auto stop = [&calls](int32_t& percent) {
        ++calls;
        percent = -1;
    };
    engine.SetOnShowProgress(TShowProgressEvent::Of(&stop));
    for (uint8_t method : {kMethodStored, kMethodLH5}) {
        TArchiveWriter writer(engine);
        writer.Add(Source("t", zrtest::HeaderText(30000, 3), method));
        rtl::TMemoryStream out;
        EXPECT_THROW(writer.Write(out, "LH5"), EArchiveWriteError) << int(method);
    }
    // One stopped write per method, so the handler ran at least twice.
    EXPECT_GE(calls, 2);
    // The component's own settings come back unchanged.
    EXPECT_TRUE(static_cast<bool>(engine.OnShowProgress()));
    EXPECT_EQ(engine.CompressMargin(), 0);
}

TEST(EntryPath, OnlyPlainRelativePathsPass) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;  // empty: refused
    };
    const Case cases[] = {
        {"Installer\\ZRInstall.exe", {"Installer", "ZRInstall.exe"}},
        {"a/b\\c.txt", {"a", "b", "c.txt"}},
        {".hidden", {".hidden"}},
        {"", {}},
        {"..", {}},
        {"..\\evil", {}},
        {"a/../../evil", {}},
        {"a\\.\\b", {}},
        {"\\abs", {}},
        {"/abs", {}},
        {"C:\\evil", {}},
        {"c:evil", {}},
        {"a\\\\b", {}},
        {"dir\\", {}},
        {"...", {}},
        {".. ", {}},
        {"file.", {}},
        {"a\tb", {}},
        {"what?", {}},
        {"CON", {}},
        {"docs\\nul.txt", {}},
        {"Aux.tar.gz", {}},
        {"com1 .log", {}},
        {"LPT9", {}},
        {"conout$", {}},
        {"COM\xB9.txt", {}},
        {"lpt\xC2\xB3", {}},
        {"CONSOLE.txt", {"CONSOLE.txt"}},
        {"COM10", {"COM10"}},
        {"nul_device\\LPT", {"nul_device", "LPT"}},
        {"x.CON", {"x.CON"}},
    };
    for (const auto& c : cases) {
        // The vector starts non-empty, so the check also shows that a refused name leaves it empty
        // and an accepted one holds only its own parts.
        std::vector<std::string> parts{"stale"};
        bool ok = SplitEntryPath(c.name, parts);
        EXPECT_EQ(ok, !c.parts.empty()) << c.name;
        EXPECT_EQ(parts, c.parts) << c.name;
        // Every single-byte code page reads the name the same way.
        for (uint32_t codePage : {874u, 1250u, 1258u}) {
            std::vector<std::string> inPage{"stale"};
            EXPECT_EQ(SplitEntryPath(c.name, inPage, codePage), ok) << c.name << " in " << codePage;
            EXPECT_EQ(inPage, c.parts) << c.name << " in " << codePage;
        }
    }
    std::vector<std::string> parts;
    // A NUL inside the name is refused; the explicit length keeps it in the view.
    EXPECT_FALSE(SplitEntryPath(std::string_view("a\0b", 3), parts));
}

// In a double-byte code page a trail byte is part of its character: 0x5C
// there is no separator, 0x7C no "|"; a lead byte needs a valid trail byte.
TEST(EntryPath, DoubleByteNamesSplitByCharacter) {
    struct Case {
        uint32_t codePage;
        const char* name;
        std::vector<std::string> parts;  // empty: refused
    };
    const Case cases[] = {
        {932, "\x95\x5C\\\x83\x5C.txt", {"\x95\x5C", "\x83\x5C.txt"}},  // 表\ソ.txt
        {1252, "\x95\x5C\\\x83\x5C.txt", {}},                           // the same bytes, split at every 0x5C
        {932, "\x81\x7C", {"\x81\x7C"}},
        {932, "COM\x95\x5C", {"COM\x95\x5C"}},
        {950, "\xB3\x5C\xA5\x5C/x", {"\xB3\x5C\xA5\x5C", "x"}},  // 許功/x
        {936, "\xD6\xD0\\\xCE\xC4", {"\xD6\xD0", "\xCE\xC4"}},  // 中\文
        {949, "\xC7\xD1\xB1\xDB", {"\xC7\xD1\xB1\xDB"}},          // 한글
        {949, "\xB0\x5C", {}},   // 0x5C is no trail byte in 949
        {936, "\x81\x7F", {}},   // nor is 0x7F in 936
        {950, "\xA4\x80", {}},   // nor 0x80 in 950
        {932, "a\x95", {}},       // a lead byte at the end
        {932, "a\x81/b", {}},     // or before a separator
        {932, "\xA0\xDF.txt", {"\xA0\xDF.txt"}},  // single-byte katakana
        {932, "\x81\x5C\\..", {}},
    };
    // The same bytes give different results by code page. In 932, "\x95\x5C" is one character, so
    // the name has two parts. In 1252, each 0x5C splits the name, leaving an empty part, so the
    // name is refused.
    for (const auto& c : cases) {
        std::vector<std::string> parts{"stale"};
        EXPECT_EQ(SplitEntryPath(c.name, parts, c.codePage), !c.parts.empty()) << c.name << " in " << c.codePage;
        EXPECT_EQ(parts, c.parts) << c.name << " in " << c.codePage;
    }
}

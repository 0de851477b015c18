// zrpack and entry names: the code page they are stored in, what is refused,
// and how names are shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "test_support.h"

namespace fs = std::filesystem;
using zrtest::RunZrpack;

namespace {

// Entry names separate their parts with "\", so a host path written with "/" is turned into the
// form that list prints and that extract accepts as an entry name.
std::string WithBackslashes(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Builds the whole standard-error line, ending in a newline, that zrpack prints when a name has no
// exact form in the chosen code page. The test for unmappable names compares it whole for a
// directory source, and compares only a piece of it for a source given an ENTRYNAME.
std::string UnmappableMessage(const std::string& name, uint32_t codePage) {
    return "zrpack: '" + name + "' cannot be an entry name (it has no exact form in the ANSI code page (" +
           std::to_string(codePage) + "), which entry names use)\n";
}

// Whether text holds no C0 control but the line ends, no DEL, no C1 control
// and no bidirectional formatting character, and is well-formed UTF-8.
bool ShowsNothingHidden(const std::string& text) {
    // Decodes UTF-8 by hand and moves `at` forward by one byte for ASCII, or by the length of each
    // multi-byte sequence.
    for (size_t at = 0; at < text.size();) {
        auto b = static_cast<uint8_t>(text[at]);
        if (b < 0x80) {
            // Among single bytes, only the newline passes below 0x20, and DEL is refused as well.
            if ((b < 0x20 && b != '\n') || b == 0x7F) return false;
            ++at;
            continue;
        }
        // The sequence length comes from the lead byte: 0xF0 and up gives 4, 0xE0 and up gives 3,
        // 0xC0 and up gives 2. A byte from 0x80 to 0xBF cannot start a sequence, so its length is
        // 0 and the check fails, as does a sequence that runs past the end of the text.
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (length == 0 || at + length > text.size()) return false;
        // Keeps only the lead byte's payload bits. For a two-byte sequence the mask is 0x7F >> 2 =
        // 0x1F, so "\xC2\x9B" gives 0x02, then (0x02 << 6) | 0x1B = 0x9B, a C1 control.
        char32_t c = b & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
        // Code points up to 0x9F take in the C1 controls. The other values are the bidirectional
        // embeddings, overrides, isolates and marks, such as the U+202E used in the "bidi" file
        // name below.
        bool hidden = c <= 0x9F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
                      c == 0x200F || c == 0x061C;
        if (hidden) return false;
        at += length;
    }
    return true;
}

}  // namespace

// For each case: pack a file named c.text under the given code page, check the bytes that were
// stored, then check that list, test, extract and extract-by-name all map the name back. The "="
// with nothing after it packs the directory's contents at the archive root, which is why no "src\"
// prefix shows up.
TEST(PackerNames, NamesPackInTheirCodePageAndExtractBack) {
    for (const auto& c : zrtest::CodePageNames()) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.codePage));
        zrtest::TempDir dir;
        zrtest::MakeFile(dir / "src" / c.text);
        std::string archive = (dir / "a.zra").string(), codePage = std::to_string(c.codePage);
        auto r = RunZrpack({"create", archive, "--quiet", "--codepage", codePage, (dir / "src").string() + "="});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The stored name is the name's bytes in the code page, c.stored, and not the UTF-8 file
        // name.
        EXPECT_EQ(zrtest::StoredNames(archive), std::set<std::string>{c.stored});

        r = RunZrpack({"list", archive, "--codepage", codePage});
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on name + "\n".
        std::string listed = WithBackslashes(c.text);
        listed += '\n';
        // The name is matched together with its trailing newline, so a listing that only starts
        // with the name, or carries more after it, does not pass.
        EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
        EXPECT_EQ(RunZrpack({"test", archive, "--quiet", "--codepage", codePage}).exitCode, 0);
        r = RunZrpack({"extract", archive, "-C", (dir / "out").string(), "--quiet", "--codepage", codePage});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(zrtest::FileNames(dir / "out"), std::set<std::string>{c.text});
        // An entry named on the command line is found in the code page too.
        r = RunZrpack({"extract", archive, "-C", (dir / "one").string(), "--quiet", "--codepage", codePage,
                       WithBackslashes(c.text)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

// With no --codepage, the two-byte UTF-8 sequence in the file name is stored as the single byte
// 0xE9. Code page 1200 is refused as a usage error, exit 2.
TEST(PackerNames, WithoutACodePageNamesAreStoredIn1252) {
    zrtest::TempDir dir;
    zrtest::MakeFile(dir / "src" / "caf\xC3\xA9.txt");
    std::string archive = (dir / "a.zra").string();
    ASSERT_EQ(RunZrpack({"create", archive, "--quiet", (dir / "src").string() + "="}).exitCode, 0);
    EXPECT_EQ(zrtest::StoredNames(archive), std::set<std::string>{"caf\xE9.txt"});
    auto r = RunZrpack({"create", archive, "--codepage", "1200", (dir / "src").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unsupported code page 1200"), std::string::npos) << r.err;
}

// A name inside a directory source fails the run with exit 1 and is shown with its "src\" entry
// path. The same name given as an ENTRYNAME is caught while the arguments are read, so the exit is
// 2. That message is only searched for: substr(8, 40) drops the 8-byte "zrpack: " prefix. Neither
// run may leave an archive behind.
TEST(PackerNames, NamesWithoutAnExactFormAreRefused) {
    for (const auto& [codePage, name] : zrtest::UnmappableNames()) {
        SCOPED_TRACE(name + " in " + std::to_string(codePage));
        zrtest::TempDir dir;
        zrtest::MakeFile(dir / "src" / name);
        std::string archive = (dir / "a.zra").string();
        auto r = RunZrpack({"create", archive, "--codepage", std::to_string(codePage), (dir / "src").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, UnmappableMessage("src\\" + name, codePage));
        r = RunZrpack({"create", archive, "--codepage", std::to_string(codePage),
                       (dir / "src" / name).string() + "=Docs/" + name});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(UnmappableMessage("Docs\\" + name, codePage).substr(8, 40)), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(archive));
    }
}

// A "\" inside a host file name would split the entry name into parts, so create refuses it. The
// message for a name given directly also suggests an ENTRYNAME. Given the explicit ENTRYNAME
// "back\\slash", the name is stored as written.
TEST(PackerNames, AFileNameHoldingABackslashIsRefusedNotRenamed) {
    zrtest::TempDir dir;
    zrtest::MakeFile(dir / "src" / "back\\slash");
    std::string archive = (dir / "a.zra").string(), file = (dir / "src" / "back\\slash").string();
    auto r = RunZrpack({"create", archive, (dir / "src").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zrpack: " + file + ": the name holds \"\\\", which separates the parts of entry names; rename it\n");
    r = RunZrpack({"create", archive, file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("rename it or give it an ENTRYNAME"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(archive));
    ASSERT_EQ(RunZrpack({"create", archive, "--quiet", file + "=back\\slash"}).exitCode, 0);
    EXPECT_EQ(zrtest::StoredNames(archive), std::set<std::string>{"back\\slash"});
}

// The archive is built byte by byte, so names that create would refuse can still reach list and
// extract.
TEST(PackerNames, ControlAndBidiCharactersAreShownEscaped) {
    zrtest::TempDir dir;
    // U+200E and U+200F are the bytes 0xFD and 0xFE of code page 1255; 0x81
    // has no character in 1252, so that name is shown as its bytes.
    zrtest::WriteFile(dir / "a.zra", zrtest::BuildArchive({zrtest::StoredEntry("a\xFD" "b\xFE" "c.txt", {1}),
                                                           zrtest::StoredEntry("c1\x81\x9B.txt", {2})}));
    std::string archive = (dir / "a.zra").string();
    zrtest::MakeFile(dir / "src" / "bidi\xE2\x80\xAEtxt.exe");

    auto hebrew = RunZrpack({"list", archive, "--codepage", "1255"});
    auto latin = RunZrpack({"list", archive});
    auto bidi = RunZrpack({"extract", archive, "-C", (dir / "out").string(), "bidi\xE2\x80\xAEtxt.exe"});
    auto c1 = RunZrpack({"extract", archive, "-C", (dir / "out").string(), "c1\xC2\x9B[2J"});
    auto refused = RunZrpack({"create", (dir / "b.zra").string(), "--codepage", "1255", (dir / "src").string()});
    // Every stream of every run, including the refusals, must pass the hidden-character check.
    for (const auto* r : {&hebrew, &latin, &bidi, &c1, &refused}) {
        EXPECT_TRUE(ShowsNothingHidden(r->out)) << r->out;
        EXPECT_TRUE(ShowsNothingHidden(r->err)) << r->err;
    }
    EXPECT_NE(hebrew.out.find(" a\\u{200E}b\\u{200F}c.txt\n"), std::string::npos) << hebrew.out;
    EXPECT_NE(latin.out.find(" c1\\x81\\x9B.txt\n"), std::string::npos) << latin.out;
    EXPECT_EQ(bidi.err, "zrpack: no entry named bidi\\u{202E}txt.exe\n");
    EXPECT_EQ(c1.err, "zrpack: no entry named c1\\u{009B}[2J\n");
    EXPECT_EQ(refused.err, UnmappableMessage("src\\bidi\\u{202E}txt.exe", 1255));
}

// test reports as failed exactly the entries that extract refuses to write.
TEST(PackerNames, TestAndExtractRefuseTheSameNames) {
    // Sixteen names: path escapes, a stream suffix, device names, a trailing dot or space, control
    // bytes, and 932 double-byte names whose second byte reads as "\" or "|" in 1252. Read in
    // 1252, the "\x95\x5C" name splits into a directory and a file, which is why
    // "\xE2\x80\xA2/.txt" is extracted.
    const std::vector<std::string> names = {
        "..\\evil1", "C:\\evil2", "\\\\server\\share\\evil3", "a/../../evil4", "ok\\stream.txt:evil5", "NUL",
        "con.txt", "aux .c", "trailing.", "I\x0Astaller\\ZRInstall.exe", "tab\there",
        "\x95\x5C.txt",              // 表.txt in 932; "•" then ".txt" in 1252
        "\x83\x5C\\..\\evil6",       // ソ\..\evil6 in 932 too
        "dangling\x81",              // a lead byte alone in 932, no character in 1252
        "\x81\x7C.txt",              // － in 932 is one character; in 1252 0x81 is none and 0x7C a "|"
        "ok\\good.txt"};
    std::vector<zrtest::TestEntry> entries;
    for (const auto& name : names) entries.push_back(zrtest::StoredEntry(name, zrtest::FromString("x")));
    zrtest::TempDir dir;
    zrtest::WriteFile(dir / "hostile.zra", zrtest::BuildArchive(entries));
    // Only these files may come out: 2 under 1252 and 3 under 932. The rest must be refused by
    // both commands.
    const std::map<std::string, std::set<std::string>> extracted = {
        {"1252", {"ok/good.txt", "\xE2\x80\xA2/.txt"}},
        {"932", {"ok/good.txt", "\xE8\xA1\xA8.txt", "\xEF\xBC\x8D.txt"}}};
    for (const auto& [codePage, files] : extracted) {
        SCOPED_TRACE(codePage);
        auto test = RunZrpack({"test", (dir / "hostile.zra").string(), "--quiet", "--codepage", codePage});
        auto extract = RunZrpack({"extract", (dir / "hostile.zra").string(), "-C", (dir / codePage).string(),
                                  "--quiet", "--codepage", codePage});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_EQ(zrtest::FileNames(dir / codePage), files);
        // Sixteen names less the extracted files gives 14 refusals for 1252 and 13 for 932. The
        // test summary must report that many as failed.
        std::string refusedCount = std::to_string(names.size() - files.size());
        EXPECT_NE(test.out.find(refusedCount + " failed"), std::string::npos) << test.out;
        // Each refusal names the entry and the reason, the same in both.
        std::string testRefusals = zrtest::Refusals(test.err);
        // Refusals takes the refusal lines out of standard error, so the two commands must give
        // the same entries, with the same reasons, in the same order, one line each.
        EXPECT_EQ(testRefusals, zrtest::Refusals(extract.err));
        EXPECT_EQ(std::count(testRefusals.begin(), testRefusals.end(), '\n'), std::stoi(refusedCount)) << testRefusals;
    }
}

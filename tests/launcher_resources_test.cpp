// zrpack's resource writer and the launcher details it writes: resource sets
// written into a small program and read back by this test's own reader of
// the resource directory, the layouts it refuses, and zrpack setup's
// --icon, --version-info and --execution-level end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "launcher_fixture.h"
#include "pe_resources.h"
#include "test_support.h"

namespace {

using zrpack::pe::Resource;
using zrpack::pe::ResourceKey;
using zrtest::Bytes;
namespace fs = std::filesystem;

// Launcher() keeps only this many leading bytes of a Setup file, and
// TheLargestIconThatFitsAndOneByteMore checks that the rewritten launcher ends here at the latest.
constexpr size_t kPayloadOffset = 49152;  // where a Setup's launcher must end

// Reads four bytes little-endian through at(), so a read past the vector throws std::out_of_range
// instead of running off the end. The top byte is widened to uint32_t before its shift by 24,
// because a byte of 0x80 or more shifted that far as an int would overflow.
uint32_t Load32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16) | uint32_t{b.at(at + 3)} << 24;
}
uint16_t Load16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// Writes v little-endian into four bytes that already exist; at() throws rather than growing the
// vector.
void Store32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}
// Takes a uint32_t but keeps only its low 16 bits, so callers can pass values such as 0x7FFF
// directly.
void Store16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// ---- The test's own reader of a resource directory ---------------------------

using Flat = std::tuple<std::string, std::string, uint16_t, Bytes>;  // type, name, language, data

// The four header fields at offsets 8, 12, 16 and 20 of a 40-byte section header: VirtualSize,
// VirtualAddress, SizeOfRawData and PointerToRawData.
struct Section {
    uint32_t virtualSize, virtualAddress, rawSize, rawStart;
};

// The PE header's offset is at 0x3C; the section table follows the 4-byte signature, the 20-byte
// file header and the optional header, whose size is at pe + 20. The section count is at pe + 6.
// For example, with the PE header at 0x80 and a 240-byte optional header, the table starts at 0x80
// + 24 + 240 = 0x188.
std::vector<Section> Sections(const Bytes& p) {
    size_t pe = Load32(p, 0x3C), table = pe + 24 + Load16(p, pe + 20);
    std::vector<Section> out;
    for (size_t i = 0; i < Load16(p, pe + 6); ++i) {
        size_t h = table + 40 * i;
        out.push_back({Load32(p, h + 8), Load32(p, h + 12), Load32(p, h + 16), Load32(p, h + 20)});
    }
    return out;
}

// The optional header's magic at pe + 24 picks the layout: 0x20B (PE32+) puts the data directories
// 112 bytes into it, and anything else puts them 96 bytes in. Each directory entry is 8 bytes, an
// address followed by a size; index 2 is the resources and index 5 the base relocations.
size_t DirectoryOffset(const Bytes& p, int index) {
    size_t pe = Load32(p, 0x3C);
    return pe + 24 + (Load16(p, pe + 24) == 0x20B ? 112 : 96) + 8 * static_cast<size_t>(index);
}

// Every resource under the directory, sorted, checking that each table
// lists its names first, then its numbers, each in ascending order.
std::vector<Flat> ReadBack(const Bytes& p) {
    // The directory holds an address, not a file offset, so the resource section is found by
    // matching it exactly against a section's VirtualAddress.
    uint32_t rva = Load32(p, DirectoryOffset(p, 2));
    auto sections = Sections(p);
    auto s = std::find_if(sections.begin(), sections.end(), [&](const Section& x) { return x.virtualAddress == rva; });
    if (s == sections.end()) throw std::runtime_error("no resource section");
    // Offsets inside the resource directory are relative to the section's start, so indexing this
    // copy by them reads the right bytes directly.
    Bytes sec(p.begin() + s->rawStart, p.begin() + s->rawStart + s->virtualSize);
    std::vector<Flat> out;
    // Level 0 lists types, level 1 names and level 2 languages. Each table has a 16-byte header
    // holding the count of named entries at +12 and of numbered entries at +14, followed by 8-byte
    // entries.
    std::function<void(size_t, int, std::string, std::string)> walk = [&](size_t at, int level, std::string type,
                                                                        std::string name) {
        size_t named = Load16(sec, at + 12), count = named + Load16(sec, at + 14);
        std::string previous;
        for (size_t i = 0; i < count; ++i) {
            uint32_t id = Load32(sec, at + 16 + 8 * i), target = Load32(sec, at + 20 + 8 * i);
            std::string key;
            // A set high bit marks a name: its offset points at a 16-bit length followed by that
            // many UTF-16 units. Each unit is cut to a char, so names are compared as their low
            // bytes.
            if (id & 0x80000000u) {
                EXPECT_LT(i, named) << "a name after the numbers";
                size_t n = id & 0x7FFFFFFF;
                for (size_t k = 0; k < Load16(sec, n); ++k) key += static_cast<char>(Load16(sec, n + 2 + 2 * k));
                // Only names are compared here, and the first entry has nothing before it to
                // compare with.
                if (i > 0) {
                    EXPECT_LT(previous, key);
                }
                previous = key;
            } else {
                EXPECT_GE(i, named) << "a number among the names";
                key = "#" + std::to_string(id);
                // The first number follows the last name, so the ascending check starts only from
                // the second number.
                if (i > named) {
                    EXPECT_LT(Load32(sec, at + 16 + 8 * (i - 1)), id);
                }
            }
            // Entries at the first two levels must lead to subdirectories. At level 2 the target
            // is a data entry holding an address and a size, and subtracting the section's address
            // turns that address into an index into sec.
            if (level < 2) {
                EXPECT_TRUE(target & 0x80000000u);
                // The key becomes the type when leaving level 0 and the name when leaving level 1;
                // otherwise both are passed down unchanged.
                walk(target & 0x7FFFFFFF, level + 1, level == 0 ? key : type, level == 1 ? key : name);
            } else {
                uint32_t dataRva = Load32(sec, target), size = Load32(sec, target + 4);
                auto from = sec.begin() + (dataRva - rva);
                // At the language level the entry's id is the language itself.
                out.emplace_back(type, name, static_cast<uint16_t>(id), Bytes(from, from + size));
            }
        }
    };
    walk(0, 0, "", "");
    // Sorting makes the comparison with Flatten independent of the order in which the writer or
    // the test listed the resources.
    std::sort(out.begin(), out.end());
    return out;
}

// Spells keys the way ReadBack does, "#n" for numbers and the name narrowed to chars for names, so
// the two sides compare as equal tuples.
std::string Shown(const ResourceKey& key) {
    if (!key.IsName()) return "#" + std::to_string(key.number);
    return std::string(key.name.begin(), key.name.end());
}

std::vector<Flat> Flatten(const std::vector<Resource>& resources) {
    std::vector<Flat> out;
    for (const Resource& r : resources) out.emplace_back(Shown(r.type), Shown(r.name), r.language, r.data);
    std::sort(out.begin(), out.end());
    return out;
}

// Every resource the tests build has 0 in the field between language and data.
Resource Res(ResourceKey type, ResourceKey name, uint16_t language, Bytes data) {
    return {std::move(type), std::move(name), language, 0, std::move(data)};
}
ResourceKey N(uint16_t n) { return {n, {}}; }
ResourceKey S(const char16_t* s) { return {0, s}; }

TEST(ResourceWriter, WritesResourceSetsThatAnIndependentReaderReadsBack) {
    const struct {
        const char* name;
        std::vector<Resource> resources;
    } cases[] = {
        {"nothing", {}},
        {"one manifest", {Res(N(24), N(1), 0, zrtest::FromString("<assembly/>"))}},
        {"an empty resource", {Res(N(10), N(7), 0x409, {})}},
        {"names before numbers, both sorted",
         {Res(N(16), N(1), 0x409, zrtest::Noise(93, 1)), Res(S(u"ZETA"), N(3), 0, zrtest::Noise(5, 2)),
          Res(S(u"ALPHA"), S(u"B"), 0, zrtest::Noise(17, 3)), Res(S(u"ALPHA"), S(u"A"), 0, zrtest::Noise(1, 4)),
          Res(N(3), N(2), 0, zrtest::Noise(300, 5)), Res(N(3), N(1), 0, zrtest::Noise(301, 6))}},
        {"one name in many languages",
         {Res(N(6), N(1), 0x409, zrtest::Noise(20, 7)), Res(N(6), N(1), 0x407, zrtest::Noise(21, 8)),
          Res(N(6), N(1), 0, zrtest::Noise(22, 9))}},
        {"a large one", {Res(N(10), N(1), 0, zrtest::Noise(20000, 10))}},
    };
    for (bool wide : {true, false})
        for (bool withRelocations : {true, false})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (wide ? ", 64-bit" : ", 32-bit") +
                             (withRelocations ? ", relocations after" : ", resources last"));
                Bytes program = zrtest::FixtureProgram({wide, withRelocations});
                Bytes written = zrpack::pe::WriteResources(program, c.resources);
                // Two separate readers must both give back exactly what was written: this file's
                // walker, which also checks entry order, and the library's ReadResources.
                EXPECT_EQ(ReadBack(written), Flatten(c.resources));
                EXPECT_EQ(Flatten(zrpack::pe::ReadResources(written)), Flatten(c.resources));

                auto before = Sections(program), after = Sections(written);
                ASSERT_EQ(after.size(), before.size());
                // The fixture's sections are .text, .rsrc and .reloc in that order, so index 1 is
                // the resource section.
                const Section& rsrc = after[1];
                EXPECT_EQ(rsrc.virtualSize, zrpack::pe::ResourceSectionSize(c.resources));
                // The raw size is rounded up to the fixture's 0x200 file alignment and covers all
                // of the virtual size.
                EXPECT_EQ(rsrc.rawSize % 0x200, 0u);
                EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
                EXPECT_EQ(Load32(written, DirectoryOffset(written, 2) + 4), rsrc.virtualSize);
                EXPECT_TRUE(std::equal(program.begin() + 0x400, program.begin() + 0x600, written.begin() + 0x400))
                    << "the code stays as it was";
                // Offset 64 of the optional header is the CheckSum field in both the 32- and the
                // 64-bit layouts.
                EXPECT_EQ(Load32(written, zrtest::FixtureOptionalHeader() + 64), 0u) << "the checksum is cleared";
                const Section& last = after.back();
                EXPECT_EQ(written.size(), size_t{last.rawStart} + last.rawSize) << "nothing after the last section";
                // Rounds a section's end up to the 0x1000 section alignment. For example, address
                // 0x2000 with size 0x1234 ends at 0x3234, and (0x3234 + 0xFFF) / 0x1000 * 0x1000 =
                // 0x4000.
                auto pageEnd = [](const Section& x) { return (x.virtualAddress + x.virtualSize + 0xFFF) / 0x1000 * 0x1000; };
                // Offset 56 of the optional header is SizeOfImage, which must reach the rounded
                // end of the last section.
                EXPECT_EQ(Load32(written, zrtest::FixtureOptionalHeader() + 56), pageEnd(last)) << "SizeOfImage";
                // A grown .rsrc pushes .reloc to the next page and to the next raw offset. The
                // relocation directory must follow it there, and its bytes must be copied
                // unchanged.
                if (withRelocations) {
                    const Section& reloc = after[2];
                    EXPECT_EQ(reloc.virtualAddress, pageEnd(rsrc));
                    EXPECT_EQ(reloc.rawStart, rsrc.rawStart + rsrc.rawSize);
                    EXPECT_EQ(Load32(written, DirectoryOffset(written, 5)), reloc.virtualAddress);
                    auto relocations = program.begin() + 0x800;
                    EXPECT_TRUE(std::equal(relocations, relocations + zrtest::kFixtureRelocations,
                                           written.begin() + reloc.rawStart))
                        << "the relocations move whole";
                }
                // Offset 8 of the optional header is SizeOfInitializedData. For example, a
                // resource raw size of 0x400 must give 0x200 + 0x400 = 0x600.
                uint32_t initialized = Load32(written, zrtest::FixtureOptionalHeader() + 8);
                EXPECT_EQ(initialized, 0x400u - 0x200u + rsrc.rawSize);
            }
}

// Each lambda changes one spot in the default 64-bit fixture, so FixtureDirectories(true) and
// FixtureSectionTable(true) locate the fields being changed.
TEST(ResourceWriter, RefusesLayoutsItCannotRewrite) {
    auto signedProgram = [] {
        Bytes p = zrtest::FixtureProgram();
        // Data directory 4 is the certificate table; a nonzero entry marks the program as signed.
        Store32(p, zrtest::FixtureDirectories(true) + 4 * 8, 0x800);
        Store32(p, zrtest::FixtureDirectories(true) + 4 * 8 + 4, 8);
        return p;
    };
    auto withTrailingBytes = [] {
        Bytes p = zrtest::FixtureProgram();
        p.resize(p.size() + 16, 0xEE);
        return p;
    };
    auto resourcesNotLast = [] {  // what follows .rsrc is no relocation section
        Bytes p = zrtest::FixtureProgram();
        // Clearing the base relocation directory leaves .reloc as an ordinary section following
        // .rsrc.
        Store32(p, zrtest::FixtureDirectories(true) + 5 * 8, 0);
        return p;
    };
    auto debugInRelocations = [] {  // another directory points into .reloc
        Bytes p = zrtest::FixtureProgram();
        // Data directory 6 is given address 0x3004, which lies inside .reloc (address 0x3000).
        Store32(p, zrtest::FixtureDirectories(true) + 6 * 8, 0x3004);
        return p;
    };
    auto codeAfterResources = [] {  // .text's bytes placed after .rsrc's
        Bytes p = zrtest::FixtureProgram();
        // The first section header is .text's, and offset 20 in it is PointerToRawData. Moving it
        // to 0x700 places its raw bytes after .rsrc's at 0x600.
        Store32(p, zrtest::FixtureSectionTable(true) + 20, 0x700);
        return p;
    };
    auto importsInResources = [] {
        Bytes p = zrtest::FixtureProgram();
        // The import directory (index 1) is pointed at 0x2008, which lies inside .rsrc (address
        // 0x2000).
        Store32(p, zrtest::FixtureDirectories(true) + 1 * 8, 0x2008);
        return p;
    };
    auto withoutResources = [] {
        Bytes p = zrtest::FixtureProgram();
        Store32(p, zrtest::FixtureDirectories(true) + 2 * 8, 0);
        return p;
    };
    auto cutShort = [] {
        Bytes p = zrtest::FixtureProgram();
        // 0x150 bytes keep only part of the headers.
        p.resize(0x150);
        return p;
    };
    const struct {
        const char* name;
        Bytes program;
        const char* message;
    } cases[] = {
        {"signed", signedProgram(), "it is signed"},
        {"trailing bytes", withTrailingBytes(), "bytes follow its last section"},
        {"resources not last", resourcesNotLast(), "followed by a section other than the relocations"},
        {"relocation section shared", debugInRelocations(), "holds more than the relocations"},
        {"no resources", withoutResources(), "no resource section"},
        {"code after the resources", codeAfterResources(), "a section lies after its resource section"},
        {"imports in the resource section", importsInResources(), "holds more than the resources"},
        {"cut short", cutShort(), "cut short"},
        {"not a PE program", zrtest::FromString("\x7F" "ELF and more"), "not a PE program"},
    };
    // Each damaged program must be refused with a message containing the case's text, and
    // ReadResources must refuse it as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            zrpack::pe::WriteResources(c.program, {Res(N(24), N(1), 0, zrtest::FromString("x"))});
            ADD_FAILURE() << "written";
        } catch (const zrpack::Failure& e) {
            std::string message(e.Message());
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        EXPECT_THROW(zrpack::pe::ReadResources(c.program), zrpack::Failure);
    }
    // The two resources differ only in their data; sharing type, name and language is enough for
    // them to be refused.
    EXPECT_THROW(zrpack::pe::WriteResources(zrtest::FixtureProgram(), {Res(N(3), N(1), 9, {}), Res(N(3), N(1), 9, {1})}),
                 zrpack::Failure)
        << "two resources of one type, name and language";
}

// A damaged resource directory in the launcher: every offset is checked, a
// table that points back to itself ends in an error, and data that many
// entries share cannot add up to more than the section.
TEST(ResourceWriter, ReadsDamagedDirectoriesWithoutGoingAstray) {
    // Both resources have numbered types and names, so no table holds a named entry, and the
    // layout in the comment below follows from that.
    Bytes good = zrpack::pe::WriteResources(
        zrtest::FixtureProgram(), {Res(N(24), N(1), 0, zrtest::Noise(64, 1)), Res(N(16), N(1), 0x409, zrtest::Noise(64, 2))});
    // .rsrc's raw bytes start at file offset 0x600 and the directory starts at the section's
    // start, so rsrc + n is directory offset n. The root's first entry lies at +16 (its id) and
    // +20 (its target), and +14 is the root's numbered-entry count.
    const size_t rsrc = 0x600;
    // Each case starts from its own copy of good, so one change never carries over into the next
    // case.
    auto damaged = [&](auto change) {
        Bytes p = good;
        change(p);
        return p;
    };
    const struct {
        const char* name;
        Bytes program;
    } cases[] = {
        {"root points at itself", damaged([&](Bytes& p) { Store32(p, rsrc + 20, 0x80000000u); })},
        {"entry count past the section", damaged([&](Bytes& p) { Store16(p, rsrc + 14, 0x7FFF); })},
        {"subdirectory past the section", damaged([&](Bytes& p) { Store32(p, rsrc + 20, 0x80007000u); })},
        // Tables: the root (two types) 32 bytes, two type and two name tables
        // of 24; the data entries follow at 128.
        {"data past the section", damaged([&](Bytes& p) { Store32(p, rsrc + 128 + 4, 0x10000); })},
        {"data before the section", damaged([&](Bytes& p) { Store32(p, rsrc + 128, 0x1000); })},
        {"name past the section", damaged([&](Bytes& p) { Store32(p, rsrc + 16, 0x80007000u); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(zrpack::pe::ReadResources(c.program), zrpack::Failure);
    }
}

// ---- zrpack setup with the launcher's details --------------------------------

class LauncherDetails : public ::testing::Test {
protected:
    // The launcher gets a manifest (type 24) and a second resource of type 16 before any test adds
    // details, so every test starts from a launcher with a manifest.
    void SetUp() override {
        // The fixture with a manifest, as a launcher is built.
        Bytes program = zrpack::pe::WriteResources(
            zrtest::FixtureProgram(), {Res(N(24), N(1), 0, zrtest::FromString(kManifest)),
                               Res(N(16), N(1), 0x409, zrtest::Noise(200, 3))});
        zrtest::WriteFile(dir / "launcher.exe", program);
        zrtest::WriteFile(dir / "installer", zrtest::FromString("installer program"));
    }
    // The test's options are appended after the fixed arguments, so every run uses the fixture
    // launcher as --stub and writes to output.
    zrtest::ProcessResult PackSetup(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"setup", "--installer", (dir / "installer").string(), "--stub",
                                         (dir / "launcher.exe").string(), "-o", output.string(), "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        return zrtest::RunZrpack(args);
    }
    // Cuts the Setup file to kPayloadOffset bytes, then trims it to the furthest raw end of any
    // section, so the result can be compared byte for byte with the stub.
    Bytes Launcher() const {
        Bytes setup = zrtest::ReadFile(output);
        Bytes program(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(kPayloadOffset));
        size_t end = 0;
        for (const auto& s : Sections(program)) end = std::max<size_t>(end, s.rawStart + s.rawSize);
        program.resize(end);
        return program;
    }
    // Keys are "type/name". A type and name present in several languages keep only the data of the
    // last one in ReadBack's sorted order.
    std::map<std::string, Bytes> ResourcesByType() const {
        std::map<std::string, Bytes> out;
        for (const auto& [type, name, language, data] : ReadBack(Launcher())) out[type + "/" + name] = data;
        return out;
    }
    // Always writes app.ico, replacing the icon of any earlier call in the same test.
    std::string Icon(const std::vector<zrtest::FixtureImage>& images) const {
        fs::path path = dir / "app.ico";
        zrtest::WriteFile(path, zrtest::IcoFile(images));
        return path.string();
    }

    static constexpr const char* kManifest =
        "<assembly><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></assembly>";
    // dir is declared before output, so it is constructed first and output can be built from it.
    zrtest::TempDir dir;
    fs::path output = dir / "Setup.exe";
};

// The resources are read by their standard Windows type numbers: 3 for icon images, 14 for the
// icon group, 16 for version information and 24 for the manifest.
TEST_F(LauncherDetails, IconVersionAndLevelGoIntoTheLauncher) {
    auto bitmap = zrtest::BitmapIconImage(16, 1);
    auto png = zrtest::PngIconImage(48, 2);
    auto r = PackSetup({"--icon", Icon({bitmap, png}), "--execution-level", "requireAdministrator", "--version-info",
                    "ProductName=Tool", "--version-info", "FileVersion=1.2.3.4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto resources = ResourcesByType();
    EXPECT_EQ(zrtest::FromString(
                  "<assembly><requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/></assembly>"),
              resources["#24/#1"]);
    EXPECT_EQ(resources["#3/#1"], bitmap.data);
    EXPECT_EQ(resources["#3/#2"], png.data);
    // The group starts with reserved 0, type 1 and count 2, followed by one 14-byte entry per
    // image: width, height, colours, reserved, planes, bit count, byte size (4 bytes) and id. The
    // ids 1 and 2 match the names #3/#1 and #3/#2.
    const Bytes group = {0, 0, 1, 0, 2, 0,                                         // two images
                         16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 1, 0,             // size patched below
                         48, 48, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 2, 0};
    Bytes expectedGroup = group;
    // Offset 6 + 8 = 14 is the first entry's byte size and 20 + 8 = 28 the second's.
    Store32(expectedGroup, 6 + 8, static_cast<uint32_t>(bitmap.data.size()));
    Store32(expectedGroup, 20 + 8, static_cast<uint32_t>(png.data.size()));
    EXPECT_EQ(resources["#14/#1"], expectedGroup);
    const Bytes& version = resources["#16/#1"];
    // The block begins with its own length at 0. The 32-byte UTF-16 key "VS_VERSION_INFO" and its
    // padding bring the fixed information's signature to 40, followed by the file version's high
    // and low words at 48 and 52.
    ASSERT_GE(version.size(), 92u);
    EXPECT_EQ(Load16(version, 0), version.size());
    EXPECT_EQ(Load32(version, 40), 0xFEEF04BDu);
    EXPECT_EQ(Load32(version, 48), 0x00010002u) << "FileVersion 1.2";
    EXPECT_EQ(Load32(version, 52), 0x00030004u) << ".3.4";
    std::u16string text;
    // Reads the whole block as UTF-16 units so that the string table's key and value can be found
    // by searching.
    for (size_t i = 0; i + 1 < version.size(); i += 2) text += static_cast<char16_t>(Load16(version, i));
    EXPECT_NE(text.find(u"ProductName"), std::u16string::npos);
    EXPECT_NE(text.find(u"Tool"), std::u16string::npos);

    // The Setup must also pass zrpack's own test command after the launcher was rewritten.
    EXPECT_EQ(zrtest::RunZrpack({"test", output.string(), "--quiet"}).exitCode, 0);
}

// With no launcher details the stub must come through unchanged, byte for byte.
TEST_F(LauncherDetails, WithoutDetailsTheLauncherIsJoinedAsItIs) {
    ASSERT_EQ(PackSetup({}).exitCode, 0);
    EXPECT_EQ(Launcher(), zrtest::ReadFile(dir / "launcher.exe"));
}

// The message names the room left; an icon of exactly that much fits, and
// the launcher then ends at byte 49152 at the latest.
TEST_F(LauncherDetails, TheLargestIconThatFitsAndOneByteMore) {
    // 60000 bytes exceed the room, so the first run fails and its message states the limit.
    auto image = zrtest::BitmapIconImage(16, 4);
    image.data.resize(60000, 0);
    auto r = PackSetup({"--icon", Icon({image})});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(output));
    size_t at = r.err.find("may take at most ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 17 is the length of "may take at most ", and stoul reads the number that follows it.
    size_t room = std::stoul(r.err.substr(at + 17));
    // A 16-pixel 32-bit bitmap takes a 40-byte header, 16 × 16 × 4 = 1024 bytes of colour and 16
    // mask rows of 4 bytes, 1128 bytes in all.
    ASSERT_GE(room, 1128u) << "room for a 16-pixel bitmap";

    image.data.resize(room);
    r = PackSetup({"--icon", Icon({image})});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LE(Launcher().size(), kPayloadOffset);
    EXPECT_EQ(ResourcesByType()["#3/#1"], image.data);

    // The output from the successful run is removed so that the final exists check shows the
    // failed run left nothing.
    fs::remove(output);
    // One byte over the room must fail again and report the same limit.
    image.data.push_back(0);
    r = PackSetup({"--icon", Icon({image})});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("may take at most " + std::to_string(room)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

// An .ico file has a 6-byte header (type at 2, count at 4) followed by 16-byte entries, so the
// first entry's width is at 6, its size at 6 + 8 and its offset at 6 + 12, and the second entry
// starts at 6 + 16. The image offset read from the first entry lets a case damage the bitmap
// itself, where +14 is its bit count. The PNG comes last in the file, so size − 5 falls on the
// final byte of its IEND chunk's type.
TEST_F(LauncherDetails, DamagedIconsAreRefusedAndLeaveNoOutput) {
    Bytes good = zrtest::IcoFile({zrtest::BitmapIconImage(16, 5), zrtest::PngIconImage(32, 6)});
    auto changed = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "cut short"},
        {"truncated", Bytes(good.begin(), good.end() - 10), "outside the file"},
        {"directory cut short", Bytes(good.begin(), good.begin() + 20), "directory is cut short"},
        {"size past the end", changed([](Bytes& b) { Store32(b, 6 + 16 + 8, 0x7FFFFFFF); }), "outside the file"},
        {"offset past the end", changed([](Bytes& b) { Store32(b, 6 + 12, 0xFFFFFFF0u); }), "outside the file"},
        {"offset inside the directory", changed([](Bytes& b) { Store32(b, 6 + 12, 8); }), "overlaps the directory"},
        {"no images", changed([](Bytes& b) { Store16(b, 4, 0); }), "holds no image"},
        {"a cursor file", changed([](Bytes& b) { Store16(b, 2, 2); }), "no icon directory"},
        {"images overlap", changed([](Bytes& b) { Store32(b, 6 + 16 + 12, Load32(b, 6 + 12)); }), "overlap"},
        {"bitmap of another size", changed([](Bytes& b) { b[6] = 32; }), "differs from its directory entry"},
        {"PNG of another size", changed([](Bytes& b) { b[6 + 16] = 16; }), "differs from its directory entry"},
        {"neither PNG nor bitmap", changed([](Bytes& b) { Store32(b, Load32(b, 6 + 12), 7); }),
         "neither a PNG nor a bitmap"},
        {"bitmap of 7 bits a pixel", changed([](Bytes& b) { Store16(b, Load32(b, 6 + 12) + 14, 7); }),
         "unknown colour depth"},
        {"PNG without its end", changed([](Bytes& b) { b[b.size() - 5] ^= 1; }), "end chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path icon = dir / "bad.ico";
        zrtest::WriteFile(icon, c.file);
        auto r = PackSetup({"--icon", icon.string()});
        EXPECT_EQ(r.exitCode, 1);
        // Each refusal names the file and gives its reason, exits with 1 and writes no output.
        EXPECT_NE(r.err.find(icon.string() + " is not a valid icon file: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
    // A bitmap whose rows do not fit in its bytes.
    auto shortBitmap = zrtest::BitmapIconImage(32, 7);
    // One byte short of what the 32-pixel bitmap's rows need.
    shortBitmap.data.resize(shortBitmap.data.size() - 1);
    auto r = PackSetup({"--icon", Icon({shortBitmap})});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a bitmap image is cut short"), std::string::npos) << r.err;
}

// Every bad option is a usage error (exit code 2). The trace shows the last option of each case,
// and PackSetup always passes --stub, which is what the final --arch case relies on.
TEST_F(LauncherDetails, BadOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--version-info", "Product=Tool"},
        {"--version-info", "ProductName"},
        {"--version-info", "ProductName="},
        {"--version-info", "ProductName=a", "--version-info", "ProductName=b"},
        {"--version-info", "CompanyName=\xC3("},  // not UTF-8
        {"--version-info", "FileVersion=1.70000"},
        {"--execution-level", "admin"},
        {"--arch", "arm64"},
        {"--arch", "x64"},  // with --stub
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options.back());
        auto r = PackSetup(options);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A launcher that is not a PE program is refused, and so is the bare fixture, whose resource
// section is empty and so holds no manifest.
TEST_F(LauncherDetails, ALauncherWithoutResourcesOrManifestIsRefused) {
    zrtest::WriteFile(dir / "launcher.exe", zrtest::ReadFile(ZR_POSIX_SETUP));  // an ELF launcher
    auto r = PackSetup({"--version-info", "ProductName=Tool"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not a PE program"), std::string::npos) << r.err;
    zrtest::WriteFile(dir / "launcher.exe", zrtest::FixtureProgram());  // no manifest
    r = PackSetup({"--execution-level", "highestAvailable"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the launcher has no manifest"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace

/*
 * Checks that a launcher file is a whole executable before a Setup is built on it. The file must
 * end at or before the payload offset and be a PE or ELF program whose headers and contents lie
 * inside its bytes. CheckLauncherProgram picks the format from the leading magic, and CheckPe or
 * CheckElf reads fields through ProgramBytes with a message for each range. The checks raise
 * MalformedProgram, here called NotALauncher, which CheckLauncherProgram rewraps with the path as
 * a Failure.
 */
#include "launcher_program.h"


#include "failure.h"
#include "program_bytes.h"

namespace zrpack {

namespace {

using NotALauncher = MalformedProgram;

constexpr uint16_t kPeExecutableImage = 0x0002;
constexpr uint16_t kPeDll = 0x2000;
constexpr uint64_t kPeSectionHeaderSize = 40;

void CheckPe(const ProgramBytes& p) {
    // The 4-byte field at 0x3C gives the PE header's offset, and the section count, optional
    // header size and characteristics sit 6, 20 and 22 bytes past it.
    uint64_t pe = p.Field(0x3C, 4, "its MZ header is cut short");
    if (p.Field(pe, 4, "its PE header lies past its end") != 0x00004550) throw NotALauncher("no PE header");
    uint64_t sections = p.Field(pe + 6, 2, "its PE header is cut short");
    uint64_t optionalSize = p.Field(pe + 20, 2, "its PE header is cut short");
    uint64_t characteristics = p.Field(pe + 22, 2, "its PE header is cut short");
    if (!(characteristics & kPeExecutableImage) || (characteristics & kPeDll))
        throw NotALauncher("a PE file, but not an executable program");
    // The section table follows the 24 bytes of signature and file header and then the optional
    // header, so its start moves with optionalSize.
    uint64_t table = pe + 24 + optionalSize;
    p.Require(table, sections * kPeSectionHeaderSize, "its section table lies past its end");
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t header = table + i * kPeSectionHeaderSize;
        uint64_t rawSize = p.Field(header + 16, 4, "its section table lies past its end");
        uint64_t rawStart = p.Field(header + 20, 4, "its section table lies past its end");
        // Sections with no raw data are skipped, so their raw start is not checked.
        if (rawSize > 0) p.Require(rawStart, rawSize, "a section's contents lie past its end");
    }
}

constexpr uint64_t kElfExecutable = 2;
constexpr uint64_t kElfPositionIndependent = 3;

void CheckElf(ProgramBytes& p) {
    uint64_t elfClass = p.Field(4, 1, "its ELF header is cut short");
    uint64_t data = p.Field(5, 1, "its ELF header is cut short");
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) throw NotALauncher("an ELF file of unknown form");
    // Byte 5 sets the byte order for every later Field, so it must be set before the multi-byte
    // reads below.
    p.SetBigEndian(data == 2);
    const bool wide = elfClass == 2;
    // Class 2 is the 64-bit form, where address-sized fields take 8 bytes and later header offsets
    // shift, for example the program header offset moves from 28 to 32.
    const unsigned word = wide ? 8 : 4;
    const char* cut = "its ELF header is cut short";
    uint64_t type = p.Field(16, 2, cut);
    uint64_t entry = p.Field(24, word, cut);
    if ((type != kElfExecutable && type != kElfPositionIndependent) || entry == 0)
        throw NotALauncher("an ELF file, but not an executable program");
    uint64_t programHeaders = p.Field(wide ? 32 : 28, word, cut);
    uint64_t sectionHeaders = p.Field(wide ? 40 : 32, word, cut);
    uint64_t programHeaderSize = p.Field(wide ? 54 : 42, 2, cut);
    uint64_t programHeaderCount = p.Field(wide ? 56 : 44, 2, cut);
    uint64_t sectionHeaderSize = p.Field(wide ? 58 : 46, 2, cut);
    uint64_t sectionHeaderCount = p.Field(wide ? 60 : 48, 2, cut);
    if (programHeaderCount == 0) throw NotALauncher("an ELF file without program headers");
    p.Require(programHeaders, programHeaderCount * programHeaderSize, "its program headers lie past its end");
    // A zero section header offset is taken as no section table, so only a nonzero one is checked.
    if (sectionHeaders != 0)
        p.Require(sectionHeaders, sectionHeaderCount * sectionHeaderSize, "its section headers lie past its end");
    for (uint64_t i = 0; i < programHeaderCount; ++i) {
        uint64_t header = programHeaders + i * programHeaderSize;
        uint64_t offset = p.Field(header + (wide ? 8 : 4), word, "its program headers are cut short");
        uint64_t fileSize = p.Field(header + (wide ? 32 : 16), word, "its program headers are cut short");
        p.Require(offset, fileSize, "a segment's contents lie past its end");
    }
}

}  // namespace

void CheckLauncherProgram(const std::vector<uint8_t>& program, const std::string& path) {
    // Size is checked before format, so an oversized file fails with its byte count even when it
    // is a valid program.
    if (static_cast<int64_t>(program.size()) > kSetupPayloadOffset)
        throw Failure(path + " is " + std::to_string(program.size()) +
                                 " bytes; a launcher must end at or before byte 49152");
    ProgramBytes bytes(program);
    try {
        if (bytes.Starts("MZ", 2))
            CheckPe(bytes);
        else if (bytes.Starts("\x7F" "ELF", 4))
            CheckElf(bytes);
        else
            throw NotALauncher(program.empty() ? "an empty file" : "neither a PE nor an ELF program");
    } catch (const NotALauncher& e) {
        throw Failure(path + " is not a launcher program: " + e.Message().c_str());
    }
}

}  // namespace zrpack

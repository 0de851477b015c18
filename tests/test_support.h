// Shared helpers for the tests: byte vectors, test data, codec runs through
// the driver, small archives built in memory, temporary directories and
// running zrpack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instcompress.h"

namespace zrtest {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s);
Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& data);
Bytes Cat(std::initializer_list<Bytes> parts);

// ---- Test data ---------------------------------------------------------------
// Every corpus is generated here from a seed, so a test sees the same bytes
// on every machine; the same seed always gives the same bytes.

// The tests' one pseudo-random source: a linear congruential generator,
// written out so that no library's choice of algorithm changes the data.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    // The next 16 bits; the state's low bits repeat too soon to be used.
    uint32_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 16;
    }

private:
    uint32_t state_;
};

Bytes Repeat(uint8_t b, size_t n);
// Independent bytes below alphabet: incompressible at 256, and of a known
// entropy below it.
Bytes Noise(size_t n, uint32_t seed, uint32_t alphabet = 256);
// Independent bytes, each one of the characters of from.
Bytes DrawnFrom(std::string_view from, size_t n, uint32_t seed);
// Words drawn at random from a small list, each followed by a random
// letter: text that LH5 shrinks to about half.
Bytes WordSoup(size_t n, uint32_t seed);
// Text-like bytes with repeats near and far, long runs and stretches of
// noise, so that every kind of symbol and distance occurs.
Bytes MixedData(size_t n, uint32_t seed);
// Source text in the manner of C headers: licence blocks, comments,
// definitions, prototypes and structures over one vocabulary, so that
// structure repeats at every distance; LZH codes it to under a third.
Bytes HeaderText(size_t n, uint32_t seed);
// Bytes in the manner of a compiled program: machine code built from a
// skewed set of instruction patterns, string tables, tables of pointers and
// offsets, and zero padding between sections; LZH codes it to about half.
Bytes ProgramBinary(size_t n, uint32_t seed);

// One ProcessData run between memory streams.
struct CodecResult {
    Bytes output;
    uint32_t checksum = 0;
    std::string error;  // ExpandCaught: the message of the exception that ended it, if one did
};
CodecResult Expand(uint8_t method, const Bytes& stored, int32_t destSize, int32_t key = 0, bool locked = false);
// As Expand, but an exception of the component ends the run: output holds
// what had reached the destination by then.
CodecResult ExpandCaught(uint8_t method, const Bytes& stored, int32_t destSize, int32_t key = 0,
                         bool locked = false);
// Compresses with no output budget (CompressMargin makes it unlimited).
CodecResult Compress(uint8_t method, const Bytes& plain, int32_t key = 0);

// Sum of bytes modulo 2^32.
uint32_t ByteSum(const Bytes& data);
// FNV-1a: unlike a byte sum, it sees bytes that trade places.
uint32_t Fingerprint(const Bytes& data);

// An entry as written to an archive; the test sets every field it cares about.
struct TestEntry {
    std::string name;
    Bytes stored;
    int32_t originalSize = 0;
    uint8_t method = 0;
    int32_t checksum = 0;
    int32_t lockFlag = 0;
    int32_t compressedSize = -1;  // -1: the size of stored
    uint8_t reservedFill = 0;     // the header's six reserved bytes
    std::optional<uint32_t> crc = std::nullopt;  // then the CRC of the expanded data, if any
};
// Bytes of an archive: header (TotalSize -1 means the sum of originalSize)
// then the entries.
Bytes BuildArchive(const std::vector<TestEntry>& entries, int32_t totalSize = -1, const char* methodID = "NON");
// A stored entry holding plain bytes, with its correct sizes and checksum.
TestEntry StoredEntry(const std::string& name, const Bytes& plain);
// The same with the CRC in its header, as TArchiveWriter writes it.
TestEntry StoredEntryWithCrc(const std::string& name, const Bytes& plain);

// A file name (UTF-8, "/" between directory and file) and the bytes it is
// stored as in a Windows code page, as that code page's table has them.
struct CodePageName {
    uint32_t codePage;
    std::string text;
    std::string stored;
};
const std::vector<CodePageName>& CodePageNames();
// UTF-8 names with no exact form in a code page, and the code page.
const std::vector<std::pair<uint32_t, std::string>>& UnmappableNames();

// Relative paths (with "/") of the regular files below root.
std::set<std::string> FileNames(const std::filesystem::path& root);
// Makes a small file, and the directories above it.
void MakeFile(const std::filesystem::path& path);
// The entry names of an archive file, as stored.
std::set<std::string> StoredNames(const std::filesystem::path& archive);
// The lines of a zrpack command's errors that report a refused name.
std::string Refusals(const std::string& err);

// A fresh directory removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs a program with arguments (no shell); returns its exit code and what it
// wrote to standard output and standard error.
struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);
ProcessResult RunZrpack(const std::vector<std::string>& args);

}  // namespace zrtest

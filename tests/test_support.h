// Shared helpers for the tests: byte vectors, codec runs through the driver,
// small archives built in memory, temporary directories and running zrpack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "instcompress.h"

namespace zrtest {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s);
Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& data);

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

// An entry as written to an archive; the test sets every field it cares about.
struct TestEntry {
    std::string name;
    Bytes stored;
    int32_t originalSize = 0;
    uint8_t method = 0;
    int32_t checksum = 0;
    int32_t lockFlag = 0;
    int32_t compressedSize = -1;  // -1: the size of stored
};
// Bytes of an archive: header (TotalSize -1 means the sum of originalSize)
// then the entries.
Bytes BuildArchive(const std::vector<TestEntry>& entries, int32_t totalSize = -1, const char* methodID = "NON");
// A stored entry holding plain bytes, with its correct sizes and checksum.
TestEntry StoredEntry(const std::string& name, const Bytes& plain);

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

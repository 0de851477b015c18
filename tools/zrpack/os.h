// What zrpack needs from the operating system, once for POSIX (*_posix.cpp)
// and once for Windows (*_win32.cpp); the commands above it are the same on
// both. Paths are std::string: the path's own bytes on POSIX, UTF-8 on
// Windows, turned into the wide API's UTF-16 only at each call, so that no
// name is squeezed through a code page on its way to the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rtl/stream.h"

namespace zrpack {

// An open file or directory (a descriptor or a HANDLE); closed when dropped.
class FileHandle {
public:
    static constexpr intptr_t kNone = -1;

    FileHandle() = default;
    explicit FileHandle(intptr_t value) : value_(value) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept : value_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            value_ = other.Release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    intptr_t Get() const { return value_; }
    bool IsOpen() const { return value_ != kNone; }
    intptr_t Release() {
        intptr_t value = value_;
        value_ = kNone;
        return value;
    }
    void Close();

private:
    intptr_t value_ = kNone;
};

// A stream over an open file, from its own position; it owns the file.
inline std::unique_ptr<rtl::TFileStream> StreamOf(FileHandle file) {
    return std::make_unique<rtl::TFileStream>(file.Release());
}

namespace os {

// The command's arguments after the program's name, in the path text above.
std::vector<std::string> CommandArguments(int argc, char** argv);
// Lets the console show the program's text; call once at start.
void PrepareConsole();
// Whether standard error is a terminal that can show the progress bar.
bool StandardErrorIsTerminal();
// The directory of the running program, or empty when unknown.
std::string OwnDirectory();

// Path text and std::filesystem paths, for lexical work on paths only.
std::filesystem::path PathOf(const std::string& text);
std::string TextOf(const std::filesystem::path& path);

// What a path is: its own type (a link is a symlink), and for a link what it
// leads to (not_found when nothing). Windows reports every reparse point
// (symbolic link, junction) as a symlink.
struct PathStatus {
    std::filesystem::file_type own = std::filesystem::file_type::not_found;
    std::filesystem::file_type target = std::filesystem::file_type::not_found;
    int64_t size = 0;  // of what it leads to, when a regular file
};
PathStatus StatusOfPath(const std::string& path);

// The names in a directory (without "." and ".."); raises on failure.
std::vector<std::string> ListDirectory(const std::string& path);
// A path below a directory.
std::string JoinPath(const std::string& directory, const std::string& name);

// Size and last-change stamp of an open file, and a read at an offset
// (-1 on failure); a source that changes while it is packed is caught so.
struct FileState {
    int64_t size = 0;
    uint64_t modified = 0;  // in the system's own units; compared only
};
FileState StateOfOpenFile(const FileHandle& file, const std::string& shown);
int64_t ReadAt(const FileHandle& file, void* buffer, int32_t count, int64_t offset);

// A new empty file in the system's temporary directory that only this
// process can reach and that is gone once closed; raises on failure.
FileHandle CreateScratchFile();

// The message of the system's last error, as strerror(errno) gives it.
std::string LastErrorText();

}  // namespace os

}  // namespace zrpack

// Output files on Windows: made by path with CREATE_NEW beside the target
// and moved over it, which replaces a link there rather than following it.

#include "failure.h"
#include "os_win32.h"
#include "output_file.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

std::wstring PathIn(const std::string& dir, const std::string& name) {
    // Every call builds the long path again from dirPath_ and the name.
    return win32::LongPath(os::JoinPath(dir, name));
}

}  // namespace

// The program flag has no use here.
OutputFile::OutputFile(const std::string& path, bool) : displayName_(path) {
    std::filesystem::path p = os::PathOf(path);
    // PathOf splits the UTF-8 text as wide characters, so parent and name are cut at a real
    // separator.
    dirPath_ = p.parent_path().empty() ? "." : os::TextOf(p.parent_path());
    name_ = os::TextOf(p.filename());
    if (name_.empty()) rtl::RaiseCreateError(path.c_str());
    CreateTemporary(false);
}

OutputFile::OutputFile(const WritableDirectory& dir, const std::string& name)
    : dirPath_(dir.path), name_(name), displayName_(name) {
    CreateTemporary(false);
}

void OutputFile::CreateTemporary(bool) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        std::string name = TemporaryName();
        // Share mode 0 keeps every other opener out while it is written; CREATE_NEW fails on a
        // name that exists.
        FileHandle file = win32::Own(::CreateFileW(PathIn(dirPath_, name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.IsOpen()) {
            tempName_ = name;
            stream_ = StreamOf(static_cast<FileHandle&&>(file));
            return;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    rtl::RaiseCreateError(displayName_.c_str());
}

OutputFile::~OutputFile() {
    stream_.reset();
    // The temporary file is removed by its path in dirPath_.
    if (!committed_ && !tempName_.empty()) ::DeleteFileW(PathIn(dirPath_, tempName_).c_str());
}

void OutputFile::Commit() {
    // The file was opened without sharing, so its handle must close before the file can be moved.
    stream_.reset();
    // MOVEFILE_REPLACE_EXISTING lets the move take the place of a file already at the target name.
    if (!::MoveFileExW(PathIn(dirPath_, tempName_).c_str(), PathIn(dirPath_, name_).c_str(), MOVEFILE_REPLACE_EXISTING))
        throw Failure("cannot write " + displayName_ + ": " + win32::ErrorText(::GetLastError()));
    committed_ = true;
}

}  // namespace zrpack

// The system layer on Windows: HANDLEs and the wide API.
#include "os_win32.h"

#include <shellapi.h>

#include <cstdlib>

#include "failure.h"
#include "output_file.h"
#include "rtl/wide_text.h"

namespace zrpack {

namespace fs = std::filesystem;
using win32::Native;
using win32::Wide;
using win32::Utf8;
using win32::LongPath;

void FileHandle::Close() {
    // Own turns INVALID_HANDLE_VALUE into kNone, so any other value here is an open handle.
    if (value_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(value_));
    value_ = kNone;
}

namespace win32 {

std::wstring Wide(const std::string& text) {
    rtl::WideString wide;
    // The text is put into the message as it came.
    if (!rtl::Utf8ToWide(text, wide)) throw Failure("not UTF-8 text: " + text);
    return std::wstring(wide.c_str(), wide.size());
}

std::string Utf8(const std::wstring& wide) {
    rtl::String text = rtl::WideToUtf8(wide.data(), wide.size());
    return std::string(text.c_str(), text.size());
}

std::wstring LongPath(const std::string& path) {
    rtl::WideString full;
    // An empty path means the current directory. A failure with no system error code means the
    // text was not UTF-8.
    if (!rtl::ApiPath(path.empty() ? std::string_view(".") : std::string_view(path), rtl::LongForm::Always, full)) {
        DWORD error = ::GetLastError();
        throw Failure(path + ": " + (error ? ErrorText(error) : "not UTF-8 text"));
    }
    std::wstring wide(full.c_str(), full.size());
    // "\\?\C:\" keeps its separator; "\\?\C:\dir\" loses it.
    while (wide.size() > 7 && wide.back() == L'\\' && wide[wide.size() - 2] != L':') wide.pop_back();
    return wide;
}

std::string ErrorText(DWORD code) {
    rtl::String text = rtl::SystemErrorText(code);
    return std::string(text.c_str(), text.size());
}

bool IsLinkReparse(DWORD attributes, DWORD reparseTag) {
    // Only symbolic links and junctions (mount points) count; any other reparse tag is not a link
    // here.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

namespace {

std::wstring FinalPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // On success the length excludes the terminating NUL; when the buffer is too small the
        // call returns the size it needs, NUL included, so length is then at least path.size().
        DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Example: a 300-character path first returns 301 against 260; the buffer grows to 302 and
        // the next call returns 300, which fits.
        path.resize(length + 1);
    }
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    // Ordinal and ignoring case (TRUE), with no locale rules.
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Whether the open directory is where longPath names it below its parent.
bool IsWhereNamed(HANDLE dir, const std::wstring& longPath) {
    size_t cut = longPath.rfind(L'\\');
    // A last separator before index 7 falls within a prefix like "\\?\C:\", and the parent check
    // is skipped.
    if (cut == std::wstring::npos || cut < 7) return true;  // a drive's root: no parent to be below
    // The parent is opened with full sharing and only attribute access, so it does not stand in
    // the way of anyone's hold on it.
    FileHandle parent = Own(::CreateFileW(longPath.substr(0, cut).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A parent that cannot be opened makes the answer false, which HoldDirectory treats as a link.
    if (!parent.IsOpen()) return false;
    std::wstring expected = FinalPath(Native(parent));
    // When the parent's final path is unknown there is nothing to compare with, and the directory
    // is accepted.
    if (expected.empty()) return true;
    // A root's final path already ends in "\"; any other gets one so that expected plus the name
    // forms a whole path.
    if (expected.back() != L'\\') expected += L'\\';
    std::wstring actual = FinalPath(dir);
    // Without a final path (wine gives none past 260 characters) the reparse
    // attribute alone decides, as it does on Windows.
    return actual.empty() || SameText(actual, expected + longPath.substr(cut + 1));
}

}  // namespace

FileHandle HoldDirectory(const std::wstring& longPath, LinkAtEnd links, bool* isLink) {
    // isLink is cleared first, so every early return below reports "not a link".
    if (isLink) *isLink = false;
    // FILE_LIST_DIRECTORY takes part in sharing, so the missing
    // FILE_SHARE_DELETE keeps renames and removals out.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == LinkAtEnd::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FileHandle dir = Own(::CreateFileW(longPath.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
    // A directory that cannot be opened gives no handle and is not reported as a link.
    if (!dir.IsOpen()) return {};
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(Native(dir), FileAttributeTagInfo, &info, sizeof info)) return {};
    // Any reparse attribute counts here, not only the tags IsLinkReparse accepts, and so does a
    // final path that is not the parent's plus the name.
    if (links == LinkAtEnd::Refuse &&
        ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsWhereNamed(Native(dir), longPath))) {
        if (isLink) *isLink = true;
        return {};
    }
    // A plain file that opened is refused without being taken for a link.
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return dir;
}

}  // namespace win32

namespace os {

std::vector<std::string> CommandArguments(int, char**) {
    int count = 0;
    // argv is ignored: the arguments are split again from the wide command line so that they reach
    // UTF-8 without a code page between. If the split fails the list is empty; index 1 skips the
    // program's name.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(Utf8(wide[i]));
    if (wide) ::LocalFree(wide);
    return args;
}

namespace {

// Written by PrepareConsole, read back by RestoreOutputCodePage at exit.
UINT savedOutputCodePage = 0;

void RestoreOutputCodePage() { ::SetConsoleOutputCP(savedOutputCodePage); }

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

// The program's text is UTF-8; a console shows it as such while it runs.
void PrepareConsole() {
    // When neither output goes to a console there is nothing to show, and the code page is left
    // alone.
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    savedOutputCodePage = ::GetConsoleOutputCP();
    // The restore is registered only when the code page really changed, so exit puts back what the
    // console had.
    if (savedOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreOutputCodePage);
}

// The bar moves with the terminal sequences POSIX uses, which a console
// takes once asked to.
bool StandardErrorIsTerminal() {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(err, &mode)) return false;
    // A redirected standard error fails GetConsoleMode and so is no terminal; otherwise the answer
    // is whether the sequences are on already or could be turned on.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::string OwnDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A truncated name returns exactly the buffer's size, so length < size means the whole
        // name fit.
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Doubling: 260, then 520, and so on until the name fits.
        path.resize(path.size() * 2);
    }
    // fs::path drops the file's name and keeps its directory.
    return Utf8(fs::path(path).parent_path().wstring());
}

fs::path PathOf(const std::string& text) { return fs::path(Wide(text)); }
std::string TextOf(const fs::path& path) { return Utf8(path.wstring()); }

namespace {

fs::file_type TypeOfAttributes(DWORD attributes) {
    // Everything that is not a directory counts as regular; devices are told apart earlier, in
    // StatusOfPath.
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? fs::file_type::directory : fs::file_type::regular;
}

// Example: high 1 and low 0 give 4294967296.
int64_t SizeOf(DWORD high, DWORD low) { return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low); }

// What a link leads to, opened through it.
void FollowLink(const std::wstring& path, PathStatus& status) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link; if it fails, target
    // stays not_found and size 0, as for a link that leads nowhere.
    FileHandle target = win32::Own(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target.IsOpen() || !::GetFileInformationByHandle(Native(target), &info)) return;
    status.target = TypeOfAttributes(info.dwFileAttributes);
    status.size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
}

// The reparse tag comes only with a directory search.
bool IsLink(const std::wstring& path, DWORD attributes) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return true;  // unknown: taken as a link, never followed unasked
    ::FindClose(search);
    // When the reparse attribute is set, dwReserved0 of the search result holds the reparse tag.
    return win32::IsLinkReparse(attributes, found.dwReserved0);
}

}  // namespace

PathStatus StatusOfPath(const std::string& path) {
    PathStatus status;
    std::wstring wide = LongPath(path);
    // LongPath leaves device paths in their "\\.\" form, so this prefix marks a device.
    if (wide.rfind(L"\\\\.\\", 0) == 0) {  // a device
        status.own = status.target = fs::file_type::character;
        return status;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        DWORD error = ::GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
        // Absence leaves not_found; any other error, such as a denied access, makes the type
        // unknown.
        if (!missing) status.own = status.target = fs::file_type::unknown;
        return status;
    }
    // A reparse point that is not a link falls through and is typed by its attributes like any
    // file.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLink(wide, data.dwFileAttributes)) {
        status.own = fs::file_type::symlink;
        FollowLink(wide, status);
        return status;
    }
    status.own = status.target = TypeOfAttributes(data.dwFileAttributes);
    status.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    return status;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    WIN32_FIND_DATAW found{};
    // The "\*" pattern matches every name in the directory.
    HANDLE search = ::FindFirstFileExW((LongPath(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) throw Failure(path + ": " + win32::ErrorText(::GetLastError()));
    std::vector<std::string> names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(Utf8(name));
    } while (::FindNextFileW(search, &found));
    // The error is read before FindClose, which may change it; anything but ERROR_NO_MORE_FILES
    // means the listing stopped early.
    DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) throw Failure(path + ": " + win32::ErrorText(error));
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    char last = directory.back();
    // "dir" and "a" give "dir\a"; "dir/" gives "dir/a"; "C:" gives "C:a", staying relative to that
    // drive.
    return directory + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name;
}

FileState StateOfOpenFile(const FileHandle& file, const std::string& shown) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(Native(file), &info))
        throw Failure(shown + ": " + win32::ErrorText(::GetLastError()));
    // FILETIME ticks of 100 nanoseconds, joined into one number that is only compared.
    uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    return {SizeOf(info.nFileSizeHigh, info.nFileSizeLow), written};
}

int64_t ReadAt(const FileHandle& file, void* buffer, int32_t count, int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    // Example: offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD n = 0;
    if (::ReadFile(Native(file), buffer, static_cast<DWORD>(count), &n, &at)) return n;
    // Reading at or past the end reports ERROR_HANDLE_EOF, returned as 0 like POSIX's end of file;
    // any other error gives -1.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

FileHandle CreateScratchFile() {
    wchar_t dir[MAX_PATH + 2];
    DWORD length = ::GetTempPathW(MAX_PATH + 2, dir);
    // A length past the buffer is the size GetTempPathW needed, so a directory too long for it is
    // a failure too.
    if (length == 0 || length > MAX_PATH + 1) throw Failure("no temporary directory: " + LastErrorText());
    std::string dirText = win32::Utf8(std::wstring(dir, length));
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        // Not shared, and deleted by the system when the handle closes.
        FileHandle file = win32::Own(::CreateFileW(win32::LongPath(JoinPath(dirText, TemporaryName())).c_str(),
                                                   GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file.IsOpen()) return file;
        // Only a name that is taken again leads to another try; any other error ends them.
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    throw Failure("cannot create a scratch file in " + dirText + ": " + LastErrorText());
}

std::string LastErrorText() { return win32::ErrorText(::GetLastError()); }

}  // namespace os

}  // namespace zrpack

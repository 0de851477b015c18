// Opening the files zrpack reads, on Windows.

#include "os_win32.h"
#include "regular_file.h"

namespace zrpack {

namespace fs = std::filesystem;
using win32::Native;

namespace {

fs::file_type TypeOfHandle(HANDLE file, DWORD attributes) {
    switch (::GetFileType(file)) {
        case FILE_TYPE_DISK: return attributes & FILE_ATTRIBUTE_DIRECTORY ? fs::file_type::directory : fs::file_type::regular;
        case FILE_TYPE_PIPE: return fs::file_type::fifo;
        case FILE_TYPE_CHAR: return fs::file_type::character;
        default: return fs::file_type::unknown;
    }
}

FileHandle OpenChecked(const std::wstring& path, LinkPolicy links, const std::string& shown) {
    // Others may go on reading and writing: a change is caught as the file
    // is read (SourceStream), as on POSIX.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // so that a directory opens, to be named as one
    if (links == LinkPolicy::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    FileHandle file = win32::Own(::CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, flags, nullptr));
    if (!file.IsOpen()) RaiseFileError(shown, win32::ErrorText(::GetLastError()));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (::GetFileType(Native(file)) == FILE_TYPE_DISK &&
        !::GetFileInformationByHandleEx(Native(file), FileAttributeTagInfo, &info, sizeof info))
        RaiseFileError(shown, win32::ErrorText(::GetLastError()));
    if (links == LinkPolicy::Refuse && win32::IsLinkReparse(info.FileAttributes, info.ReparseTag))
        RaiseFileError(shown, "a symbolic link, refused");
    fs::file_type type = TypeOfHandle(Native(file), info.FileAttributes);
    if (type != fs::file_type::regular) RaiseFileError(shown, "not a regular file (" + FileKind(type) + ")");
    return file;
}

}  // namespace

FileHandle OpenRegularFile(const std::string& path, LinkPolicy links) {
    return OpenChecked(win32::LongPath(path), links, path);
}

FileHandle OpenRegularFileBelow(const std::string& root, const std::vector<std::string>& components, LinkPolicy links,
                                const std::string& shown) {
    // Every directory on the way is held while the next is opened by path,
    // so none can be swapped for a junction in between.
    std::vector<FileHandle> held;
    std::wstring path = win32::LongPath(root);
    held.push_back(win32::HoldDirectory(path, win32::LinkAtEnd::Follow));  // as POSIX opens it
    if (!held.back().IsOpen()) RaiseFileError(root, "not a directory, or gone");
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        path += L"\\" + win32::Wide(components[i]);
        held.push_back(win32::HoldDirectory(path, win32::LinkAtEnd::Refuse));
        if (!held.back().IsOpen()) RaiseFileError(shown, "a directory on its path is gone or became a symbolic link");
    }
    return OpenChecked(path + L"\\" + win32::Wide(components.back()), links, shown);
}

}  // namespace zrpack

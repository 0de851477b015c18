// The target directory on Windows: every directory from the target down is
// opened as itself (never through a reparse point) and held while the file
// below it is written.

#include "extract_root.h"
#include "failure.h"
#include "os_win32.h"

namespace zrpack {

namespace {

// Creates every missing directory of an absolute \\?\ path.
void CreateDirectories(const std::wstring& path) {
    size_t root = path.find(L'\\', path.rfind(L"\\\\?\\UNC\\", 0) == 0 ? 8 : 4);
    if (root == std::wstring::npos) return;
    for (size_t end = path.find(L'\\', root + 1);; end = path.find(L'\\', end + 1)) {
        ::CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
        if (end == std::wstring::npos) return;
    }
}

}  // namespace

ExtractRoot::ExtractRoot(const std::string& path) : path_(path) {
    std::wstring wide = win32::LongPath(path);
    CreateDirectories(wide);
    // A link or junction at the directory itself is refused: whoever can
    // write its parent could aim it anywhere. Links above it are followed,
    // as for any path.
    bool isLink = false;
    root_ = win32::HoldDirectory(wide, win32::LinkAtEnd::Refuse, &isLink);
    if (root_.IsOpen()) return;
    if (isLink) throw Failure(path + " is a symbolic link or junction; give the directory it leads to instead");
    throw Failure("cannot open directory " + path);
}

WritableDirectory ExtractRoot::OpenParent(const std::vector<std::string>& components) const {
    WritableDirectory dir{path_, {}, {}};
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        dir.path = os::JoinPath(dir.path, components[i]);
        std::wstring wide = win32::LongPath(dir.path);
        if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            throw Failure("cannot create directory " + dir.path);
        dir.above.push_back(win32::HoldDirectory(wide, win32::LinkAtEnd::Refuse));
        if (!dir.above.back().IsOpen())
            throw Failure(dir.path + " is not a directory (or is a symbolic link or junction)");
    }
    return dir;
}

// Upper-casing in the invariant locale, without linguistic casing, maps each
// UTF-16 unit by the system's own case table, whatever the user's language,
// as file names are compared; CharUpperBuffW is documented to follow the
// user's language instead.
std::string FileNameKey(const std::string& name) {
    std::wstring wide = win32::Wide(name);
    if (wide.empty()) return {};
    int size = static_cast<int>(wide.size());
    int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, nullptr, 0, nullptr,
                                 nullptr, 0);
    std::wstring upper(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length <= 0 || ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(),
                                       length, nullptr, nullptr, 0) != length)
        throw Failure("cannot compare the name " + name + ": " + win32::ErrorText(::GetLastError()));
    return win32::Utf8(upper);
}

}  // namespace zrpack

// TFileStream over Win32 file handles. File names are UTF-8.
#include <windows.h>

#include "stream.h"
#include "wide_text.h"

namespace rtl {

// Maps FileMode onto CreateFileW. The creating modes open for read and write: CreateNewPrivate
// fails if the file exists, while Create and CreatePrivate replace it. Only OpenReadShared lets
// others read and write the file, and every other mode shares nothing. On any failure handle_
// stays unset and the stream is not tracked.
void TFileStream::OpenHandle(const char* fileName, FileMode mode) {
    bool createNew = mode == FileMode::CreateNewPrivate;
    bool create = mode == FileMode::Create || mode == FileMode::CreatePrivate || createNew;
    DWORD access = create ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share = mode == FileMode::OpenReadShared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    DWORD disposition = createNew ? CREATE_NEW : create ? CREATE_ALWAYS : OPEN_EXISTING;
    WideString path;
    if (!ApiPath(fileName, LongForm::WhereNeeded, path)) return;
    HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<intptr_t>(h);
    TrackOpenFile(this);
}

void TFileStream::ReleaseHandle() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// A failed call or a count of zero or less returns 0, the same as the end of the file.
int32_t TFileStream::Read(void* buffer, int32_t count) {
    DWORD n = 0;
    if (count <= 0 || !::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(count), &n, nullptr))
        return 0;
    return static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    DWORD n = 0;
    if (count <= 0 || !::WriteFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(count), &n, nullptr))
        return 0;
    return static_cast<int32_t>(n);
}

// Returns the new position from the start of the file, or -1 when the move fails.
int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, &result, method)) return -1;
    return result.QuadPart;
}

}  // namespace rtl

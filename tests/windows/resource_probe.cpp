// Reads back, through the Windows calls Explorer and the loader use, what a
// program file's resources say: each version string, the fixed version
// numbers, the number of icons and the manifest's text. Prints one line per
// fact in UTF-8; the manifest's text comes last, after "manifest:".
// Usage: zr_resource_probe PROGRAM
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// With a length of -1 the conversion includes the terminator, so the result ends in a '\0' and is
// printed through c_str(); for L"ab" the size is 3. A failed conversion gives an empty string.
std::string Utf8(const wchar_t* text, int length) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

void PrintVersion(const wchar_t* path) {
    DWORD ignored = 0;
    // A size of 0 means there is no version resource, or it could not be read; the vector is still
    // built, but only used after that check.
    DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    std::vector<unsigned char> info(size);
    if (size == 0 || !::GetFileVersionInfoW(path, 0, size, info.data())) {
        std::printf("version=none\n");
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    // The root block "\\" holds VS_FIXEDFILEINFO, and the length check rejects a short block. Each
    // DWORD holds two 16-bit parts, so a dwFileVersionMS of 0x00040002 prints as 4.2.
    if (::VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
        std::printf("fixed=%u.%u.%u.%u/%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
    }
    // The strings of the first translation the file lists.
    if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        std::printf("translation=none\n");
        return;
    }
    // The length of at least 4 bytes guarantees two WORDs: the language first, then the code page.
    auto* translation = static_cast<WORD*>(value);
    const wchar_t* keys[] = {L"ProductName", L"ProductVersion", L"FileVersion",
                             L"CompanyName", L"FileDescription", L"LegalCopyright"};
    for (const wchar_t* key : keys) {
        wchar_t query[96];
        // For example, 0x0409 and 0x04B0 build "\\StringFileInfo\\040904b0\\ProductName". The
        // longest key still fits in 96 characters.
        std::swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], key);
        // A key the file lacks prints nothing, so only the strings that are present appear.
        if (::VerQueryValueW(info.data(), query, &value, &length) && length > 0)
            std::printf("%s=%s\n", Utf8(key, -1).c_str(), Utf8(static_cast<wchar_t*>(value), -1).c_str());
    }
}

void PrintIcons(const wchar_t* path) {
    // Index -1 with null arrays returns the icon count without extracting any icon.
    UINT count = ::ExtractIconExW(path, -1, nullptr, nullptr, 0);
    HICON large = nullptr;
    // Only the first large icon is extracted, and "yes" needs both a count of 1 and a non-null
    // handle.
    UINT extracted = count > 0 ? ::ExtractIconExW(path, 0, &large, nullptr, 1) : 0;
    std::printf("icons=%u extracted=%s\n", count, extracted == 1 && large ? "yes" : "no");
    if (large) ::DestroyIcon(large);
}

void PrintManifest(const wchar_t* path) {
    // Loaded as a data file, the module's code does not run, but its resources can be found.
    HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Type 24 is RT_MANIFEST, and ID 1 is the manifest the loader reads for a program.
    HRSRC found = module ? ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* text = loaded ? ::LockResource(loaded) : nullptr;
    if (!text) {
        std::printf("manifest=none\n");
        return;
    }
    std::printf("manifest:\n");
    // The manifest text is not null-terminated, so it is written by its resource size, raw.
    std::fwrite(text, 1, ::SizeofResource(module, found), stdout);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count != 2) {
        std::fprintf(stderr, "usage: zr_resource_probe PROGRAM\n");
        return 2;
    }
    // This order keeps the manifest last, so its text runs to the end of the output.
    PrintVersion(args[1]);
    PrintIcons(args[1]);
    PrintManifest(args[1]);
    return 0;
}

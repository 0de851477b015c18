// Finds the launcher's error box in the wine tests, writes what it shows to a
// file and presses its OK button, so that a run that ends in the error
// report can be checked and does not wait for a person.
// Usage: zr_box_closer <output file> <milliseconds to wait for the box>
// Exit code 0 when a box was found and closed, 1 when none appeared.
#include <windows.h>

#include <cstdlib>

namespace {

constexpr DWORD kPollMs = 50;

struct BoxContents {
    wchar_t text[1024] = L"";
    bool icon = false;
};

BOOL CALLBACK ReadChild(HWND child, LPARAM param) {
    auto* box = reinterpret_cast<BoxContents*>(param);
    char className[32];
    ::GetClassNameA(child, className, sizeof className);
    if (::lstrcmpiA(className, "Static") != 0) return TRUE;
    LONG style = ::GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
        // Which icon cannot be told from here: icon handles are the
        // launcher's own.
        box->icon = ::SendMessageA(child, STM_GETICON, 0, 0) != 0;
    } else {
        ::GetWindowTextW(child, box->text, 1024);
    }
    return TRUE;
}

void Write(HANDLE file, const char* text) {
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(::lstrlenA(text)), &written, nullptr);
}

// The box's text in UTF-8, as the launcher's paths are.
void Write(HANDLE file, const wchar_t* text) {
    char utf8[4096];
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (n > 0) Write(file, utf8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    DWORD waitMs = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    HWND box = nullptr;
    for (DWORD waited = 0; !box && waited <= waitMs; waited += kPollMs) {
        box = ::FindWindowW(nullptr, L"Application Error");
        if (!box) ::Sleep(kPollMs);
    }
    if (!box) return 1;

    BoxContents contents;
    ::EnumChildWindows(box, ReadChild, reinterpret_cast<LPARAM>(&contents));
    HANDLE out = ::CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    Write(out, contents.icon ? "icon=yes\n" : "icon=no\n");
    Write(out, contents.text);
    ::CloseHandle(out);
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

/*
 * Builds each corpus from files installed on the machine, giving exactly kCorpusSize bytes, or
 * empty data with a reason in missing. Directory errors go to a std::error_code, so a missing
 * directory yields an empty list instead of an exception. Paths are sorted by their raw bytes
 * before any file is read.
 */
#include "corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zrbench {

namespace fs = std::filesystem;

namespace {

// Appends up to `limit` bytes of the file to `out`; false when unreadable.
bool AppendFile(const fs::path& path, size_t limit, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    size_t start = out.size();
    // Grows by limit, reads, then shrinks to what was read. Starting at 1,000 bytes with a limit
    // of 4,194,304, a 2,000-byte file leaves 3,000 bytes; an empty file returns true and adds
    // nothing.
    out.resize(start + limit);
    in.read(reinterpret_cast<char*>(out.data() + start), static_cast<std::streamsize>(limit));
    out.resize(start + static_cast<size_t>(in.gcount()));
    return true;
}

// Sorted by the path's bytes, so every machine with the same packages
// builds the same corpus whatever its locale.
void SortPaths(std::vector<fs::path>& paths) {
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

std::vector<fs::path> FindMingwLibstdcxx() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator("/usr/lib/gcc/x86_64-w64-mingw32", ec)) {
        fs::path dll = dir.path() / "libstdc++-6.dll";
        if (fs::is_regular_file(dll, ec)) found.push_back(dll);
    }
    SortPaths(found);
    return found;
}

std::vector<fs::path> FindHeaders() {
    std::vector<fs::path> found;
    std::error_code ec;
    // The scan ends at the first directory error, keeping the headers found so far.
    for (fs::recursive_directory_iterator it("/usr/include", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".h" && it->is_regular_file(ec)) found.push_back(it->path());
    }
    SortPaths(found);
    return found;
}

}  // namespace

Corpus LoadWindowsBinaryCorpus() {
    Corpus c{"dll", "", {}, ""};
    std::vector<fs::path> dlls = FindMingwLibstdcxx();
    // Only the first DLL in sorted order is used, even when several compiler versions each install
    // one.
    if (dlls.empty() || !AppendFile(dlls.front(), kCorpusSize, c.data)) {
        c.missing = "no libstdc++-6.dll under /usr/lib/gcc/x86_64-w64-mingw32 (scripts/bootstrap.sh installs it)";
        c.data.clear();
        return c;
    }
    if (c.data.size() < kCorpusSize) {
        c.missing = dlls.front().string() + " is shorter than 4 MB";
        c.data.clear();
        return c;
    }
    c.description = "first 4 MB of " + dlls.front().string();
    return c;
}

Corpus LoadCTextCorpus() {
    Corpus c{"text", "", {}, ""};
    c.data.reserve(kCorpusSize);
    std::vector<fs::path> headers = FindHeaders();
    size_t used = 0;
    fs::path last;
    for (const auto& h : headers) {
        if (c.data.size() == kCorpusSize) break;
        // Each file is asked only for the room left, so the last header is cut to fill exactly
        // kCorpusSize, and it still counts in used.
        if (AppendFile(h, kCorpusSize - c.data.size(), c.data)) {
            ++used;
            last = h;
        }
    }
    if (c.data.size() < kCorpusSize) {
        c.missing = "the *.h files under /usr/include give less than 4 MB";
        c.data.clear();
        return c;
    }
    c.description = std::to_string(used) + " headers under /usr/include in sorted order, " +
                    headers.front().string() + " to " + last.string() + ", cut at 4 MB";
    return c;
}

}  // namespace zrbench

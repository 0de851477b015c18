/*
 * Builds benchmark payloads: either many whole files read from wine's 64-bit DLL directory, or one
 * file wrapping a corpus. LoadWineDllPayload picks DLLs of 16 KiB to 2 MiB, sorts them by path and
 * reads them until at least 24 MiB are taken. If fewer bytes exist it returns no files and a
 * reason in missing, so callers see a Payload either filled or explained.
 */
#include "payload_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zrbench {

namespace fs = std::filesystem;

namespace {

constexpr const char kWineDllDir[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
constexpr uintmax_t kSmallestFile = 16u << 10;
constexpr uintmax_t kLargestFile = 2u << 20;
constexpr size_t kPayloadBytes = 24u << 20;

}  // namespace

Payload LoadWineDllPayload() {
    Payload p{"dlls", "", {}, ""};
    std::vector<fs::path> dlls;
    std::error_code ec;
    // With an error code the iterator reports a missing or unreadable directory by yielding
    // nothing; the loop then finds no files and the payload falls short below.
    for (const auto& entry : fs::directory_iterator(kWineDllDir, ec)) {
        // A failed status check or a non-regular entry gives size 0, which the 16 KiB floor then
        // rejects.
        uintmax_t size = entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
        if (entry.path().extension() == ".dll" && size >= kSmallestFile && size <= kLargestFile)
            dlls.push_back(entry.path());
    }
    // By the path's bytes, so every machine with the same packages reads the same files.
    std::sort(dlls.begin(), dlls.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    size_t total = 0;
    for (const auto& dll : dlls) {
        // Checked before each read and files are kept whole, so the total can pass 24 MiB: at 23.5
        // MiB a 2 MiB DLL is still read, ending near 25.5 MiB.
        if (total >= kPayloadBytes) break;
        std::ifstream in(dll, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        total += data.size();
        p.files.push_back({dll.filename().string(), std::move(data)});
    }
    if (total < kPayloadBytes) {
        p.missing = std::string("wine's DLLs under ") + kWineDllDir + " give less than 24 MiB (scripts/bootstrap.sh installs wine)";
        // Dropping the files read keeps the rule that files is empty whenever missing is set.
        p.files.clear();
        return p;
    }
    p.description = std::to_string(p.files.size()) + " of wine's 64-bit DLLs, " + std::to_string(total) + " bytes";
    return p;
}

Payload SingleFilePayload(const Corpus& corpus) {
    Payload p{corpus.name, corpus.description, {}, corpus.missing};
    // An empty corpus gives a payload with no files, carrying the corpus's own missing reason.
    if (!corpus.data.empty()) p.files.push_back({corpus.name, corpus.data});
    return p;
}

}  // namespace zrbench

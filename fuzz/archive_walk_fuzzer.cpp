// The entry walk of ExpandEntry over an arbitrary archive file, with every
// method reachable, with and without a key, a custom-entry handler, a handler
// that recognises foreign IDs, the LZM handlers and a progress handler that
// stops the input;
// then the same file through the listing walk that tools use, expanding every
// listed entry and splitting every listed name as a safe path in a
// single-byte and each double-byte code page. Failures must be the engine's
// or the stream layer's exceptions; anything else escaping, a crash or a
// sanitizer report is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "archive_directory.h"
#include "entry_path.h"
#include "fuzz_support.h"
#include "lzm.h"
#include "rtl/stream.h"

namespace {

// Expanded output beyond this is refused like a full disk, so that a crafted
// size cannot make one run take seconds.
constexpr int64_t kOutputCap = 256 * 1024;

// The walk opens the archive by name: one file per fuzzing process, rewritten
// for every input.
const std::string& ArchivePath() {
    static const std::string path = [] {
        std::string p = "/tmp/zr-fuzz-archive-" + std::to_string(::getpid()) + ".bin";
        std::atexit([] { ::unlink(ArchivePath().c_str()); });
        return p;
    }();
    return path;
}

void WriteArchive(const uint8_t* data, size_t size) {
    int fd = ::open(ArchivePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    zrfuzz::Check(fd >= 0, "temporary archive file can be created");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        zrfuzz::Check(n > 0, "temporary archive file can be written");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A custom method as a handler must be: it reads exactly Sourcesize bytes
// (none when that is negative) and copies them, summed, to dest.
struct CopyingExpandHandler {
    void operator()(rtl::TStream& dest, rtl::TStream& source, int32_t Sourcesize, int32_t, const rtl::String&,
                    int32_t& checksum) const {
        uint8_t buffer[4096];
        uint32_t sum = 0;
        for (int32_t left = Sourcesize; left > 0;) {
            int32_t n = left < static_cast<int32_t>(sizeof buffer) ? left : static_cast<int32_t>(sizeof buffer);
            source.ReadBuffer(buffer, n);
            for (int32_t i = 0; i < n; ++i) sum += buffer[i];
            dest.WriteBuffer(buffer, n);
            left -= n;
        }
        checksum = static_cast<int32_t>(sum);
    }
};

struct AcceptingRecognizeHandler {
    void operator()(const rtl::String&, bool& recognized) const { recognized = true; }
};

// Lets the first chunk through and asks to stop at the next one.
struct StoppingProgressHandler {
    int calls = 0;
    void operator()(int32_t& percentageDone) {
        if (++calls >= 2) percentageDone = -1;
    }
};

// A name that passes splits into its parts and nothing else: joined again
// with "\\" they give the name back, separators made "\\".
void CheckSplit(std::string_view name) {
    for (uint32_t codePage : {1252u, 932u, 936u, 949u, 950u}) {
        std::vector<std::string> parts;
        if (!instcompress::SplitEntryPath(name, parts, codePage)) {
            zrfuzz::Check(parts.empty(), "a refused name leaves no parts");
            continue;
        }
        std::string joined, expected(name);
        for (const auto& part : parts) joined += (joined.empty() ? "" : "\\") + part;
        for (char& c : expected)
            if (c == '/') c = '\\';
        zrfuzz::Check(!parts.empty() && joined == expected, "the parts of a name make the name");
    }
}

CopyingExpandHandler expandHandler;
AcceptingRecognizeHandler recognizeHandler;

// Each listed entry is expanded on its own, so one refused entry does not
// hide the next; they share one capped output, so that many entries of a
// crafted size cost no more than one.
void ListAndExpandAll(instcompress::TZRInstCompress& engine, const zrfuzz::ArchiveInput& in) {
    rtl::TMemoryStream archive(in.archive, static_cast<int64_t>(in.archiveSize));
    instcompress::TArchiveDirectory directory;
    try {
        directory = instcompress::ReadArchiveDirectory(engine, archive);
    } catch (const rtl::Exception&) {
        return;
    }
    zrfuzz::Check(directory.Entries.size() <= in.archiveSize / instcompress::kEntryHeaderSize,
                  "every listed entry has a header in the file");
    zrfuzz::CappedMemoryStream dest(kOutputCap);
    for (const auto& entry : directory.Entries) {
        CheckSplit(entry.Name);
        try {
            instcompress::ExpandListedEntry(engine, archive, directory, entry, dest);
        } catch (const rtl::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zrfuzz::ArchiveInput;
    ArchiveInput in;
    if (!zrfuzz::ParseArchiveInput(data, size, in)) return -1;
    WriteArchive(in.archive, in.archiveSize);

    instcompress::TZRInstCompress engine(nullptr);
    StoppingProgressHandler progressHandler;
    if (in.flags & ArchiveInput::kKey) engine.SetKey(zrfuzz::kFuzzKey);
    if (in.flags & ArchiveInput::kExpandHandler)
        engine.SetOnExpand(instcompress::TExpandEvent::Of(&expandHandler));
    if (in.flags & ArchiveInput::kRecognizeAll)
        engine.SetOnRecognize(instcompress::TRecognizeEvent::Of(&recognizeHandler));
    if (in.flags & ArchiveInput::kLZM) instcompress::RegisterLZM(engine);
    if (in.flags & ArchiveInput::kStopOnProgress)
        engine.SetOnShowProgress(instcompress::TShowProgressEvent::Of(&progressHandler));
    const char* entryName = (in.flags & ArchiveInput::kInstallerName) ? "Installer\\ZRInstall.exe" : "A";

    zrfuzz::CappedMemoryStream dest(kOutputCap);
    try {
        engine.ExpandEntry(ArchivePath().c_str(), dest, entryName);
    } catch (const rtl::Exception&) {
        // A refused archive: the engine's classes and the stream errors.
    }
    ListAndExpandAll(engine, in);
    return 0;
}

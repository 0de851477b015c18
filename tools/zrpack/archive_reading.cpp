/*
 * Opens an archive once to read its entry directory, then gives each thread an EntryReader with
 * its own stream and engine, both set up through PrepareEngine with the archive's key.
 * ExpandChecked runs one entry through ExpandListedEntry into a counting wrapper and compares the
 * stored bytes used and the bytes written with the entry's header. The name helpers convert entry
 * bytes through the archive's code page, and PathOf refuses a name that has no text form or would
 * leave the target directory. ErrorOf and ReportOutcome turn one item's exception into a message
 * and print its outcome.
 */
#include "archive_reading.h"

#include <cstdio>

#include "entry_names.h"
#include "entry_path.h"
#include "failure.h"
#include "lzm.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

// Passes writes on and counts them.
class CountingStream : public rtl::TStream {
public:
    // A null target discards the data but still counts it, so a test that writes nowhere still
    // measures the expanded size.
    explicit CountingStream(rtl::TStream* target) : target_(target) {}

    // Reads yield nothing, since this stream only receives expanded output.
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        int32_t written = target_ ? target_->Write(buffer, count) : count;
        // Only positive results are added, so a failed write adds nothing and a short write adds
        // only what the target took.
        if (written > 0) count_ += written;
        return written;
    }
    // Every seek, whatever its arguments, moves nothing and returns the bytes counted so far.
    int64_t Seek(int64_t, rtl::SeekOrigin) override { return count_; }

    int64_t Count() const { return count_; }

private:
    rtl::TStream* target_;
    int64_t count_ = 0;
};

}  // namespace

// Every engine that reads an archive reads it alike.
void PrepareEngine(instcompress::TZRInstCompress& engine, int32_t key) {
    // The directory read and every EntryReader go through here, so they all decode with the same
    // key and methods.
    engine.SetKey(key);
    instcompress::RegisterLZM(engine);
}

OpenedArchive::OpenedArchive(const std::string& path, int32_t key, uint32_t codePage)
    : input_(path), key_(key), codePage_(codePage) {
    // A local engine is enough because it only reads the directory; each EntryReader builds its
    // own.
    instcompress::TZRInstCompress engine(nullptr);
    PrepareEngine(engine, key);
    directory_ = instcompress::ReadArchiveDirectory(engine, input_.Stream());
}

std::string OpenedArchive::Shown(std::string_view entryName) const { return ShownEntryName(entryName, codePage_); }

std::optional<std::string> OpenedArchive::TextOf(std::string_view entryName) const {
    return TextOfEntryName(std::string(entryName), codePage_);
}

std::vector<std::string> OpenedArchive::PathOf(std::string_view entryName) const {
    const std::string name(entryName);
    auto text = TextOf(name);
    // The text check comes first, so a name with no form in the code page is refused with the
    // charset named, before any split.
    if (!text) throw Failure("refused: the name is not valid in " + EntryNameCharset(codePage_));
    // Safe both as installers split the bytes in the code page and as the
    // file system takes the text.
    std::vector<std::string> parts;
    // The bytes are split as the code page reads them, and only if that passes is the converted
    // text split too; a refusal from either rejects the name.
    if (!instcompress::SplitEntryPath(name, parts, codePage_) || !instcompress::SplitEntryPath(*text, parts))
        throw Failure("refused: the name does not stay inside the target directory");
    return parts;
}

std::string OpenedArchive::EntryNameOf(const std::string& text) const {
    // A name with no exact form in the code page comes back empty, which callers read as having no
    // entry name.
    return zrpack::EntryNameOf(text, codePage_).value_or(std::string());
}

EntryReader::EntryReader(const OpenedArchive& archive)
    : archive_(archive), stream_(archive.input_.NewReader()), engine_(nullptr) {
    PrepareEngine(engine_, archive.key_);
}

void EntryReader::ExpandChecked(const instcompress::TArchiveEntryInfo& entry, rtl::TStream* dest) {
    const instcompress::TEntryHeader& h = entry.Header;
    CountingStream counted(dest);
    int64_t consumed = instcompress::ExpandListedEntry(engine_, *stream_, archive_.directory_, entry, counted);
    // An entry of 100 stored bytes whose decoder stops after 96 fails here, since the next entry
    // would otherwise be read 4 bytes early.
    if (consumed != h.CompressedSize)
        throw Failure("used " + std::to_string(consumed) + " of its " +
                                 std::to_string(h.CompressedSize) +
                                 " stored bytes; ExpandEntry would lose its place after it");
    if (counted.Count() != h.OriginalSize)
        throw Failure("expanded to " + std::to_string(counted.Count()) + " bytes, its header says " +
                                 std::to_string(h.OriginalSize));
}

void OpenedArchive::CheckComplete() const {
    if (!directory_.Complete)
        throw Failure("the entries end before the archive's total size: the archive is damaged or cut short");
}

int32_t ParseReadKey(const Arguments& args) {
    auto key = args.Value("--key");
    // Passing true lets a key such as 0xFFFFFFFF be given and wrap to -1.
    return key ? ParseInt32(*key, "key", true) : 0;
}

std::optional<std::string> ErrorOf(const std::function<void()>& work) {
    // The rtl exception gives its own message and a standard exception its what() text; any other
    // throw passes through.
    try {
        work();
    } catch (const rtl::Exception& e) {
        return std::string(e.Message().c_str());
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

bool ReportOutcome(const std::string& shown, const std::optional<std::string>& error, bool quiet,
                   const char* okPrefix) {
    if (error) {
        // The caller passes shown already escaped, as Shown gives it; the error text is escaped
        // here because it may quote names or system messages.
        std::fprintf(stderr, "zrpack: %s: %s\n", shown.c_str(), Printable(*error).c_str());
        return false;
    }
    if (!quiet) std::printf("%s%s\n", okPrefix, shown.c_str());
    return true;
}

}  // namespace zrpack

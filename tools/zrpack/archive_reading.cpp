#include "archive_reading.h"

#include <cstdio>
#include <stdexcept>

#include "progress_bar.h"
#include "rtl/exception.h"

namespace zrpack {

namespace {

// Passes writes on and counts them.
class CountingStream : public rtl::TStream {
public:
    explicit CountingStream(rtl::TStream* target) : target_(target) {}

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        int32_t written = target_ ? target_->Write(buffer, count) : count;
        if (written > 0) count_ += written;
        return written;
    }
    int64_t Seek(int64_t, rtl::SeekOrigin) override { return count_; }

    int64_t Count() const { return count_; }

private:
    rtl::TStream* target_;
    int64_t count_ = 0;
};

}  // namespace

OpenedArchive::OpenedArchive(const std::string& path, int32_t key) : input_(path), engine_(nullptr) {
    engine_.SetKey(key);
    directory_ = instcompress::ReadArchiveDirectory(engine_, input_.Stream());
}

void OpenedArchive::ExpandChecked(const instcompress::TArchiveEntryInfo& entry, rtl::TStream* dest) {
    const instcompress::TEntryHeader& h = entry.Header;
    CountingStream counted(dest);
    int64_t consumed = instcompress::ExpandListedEntry(engine_, input_.Stream(), directory_, entry, counted);
    if (consumed != h.CompressedSize)
        throw std::runtime_error("used " + std::to_string(consumed) + " of its " +
                                 std::to_string(h.CompressedSize) +
                                 " stored bytes; ExpandEntry would lose its place after it");
    if (counted.Count() != h.OriginalSize)
        throw std::runtime_error("expanded to " + std::to_string(counted.Count()) + " bytes, its header says " +
                                 std::to_string(h.OriginalSize));
}

void OpenedArchive::CheckComplete() const {
    if (!directory_.Complete)
        throw std::runtime_error("the entries end before the archive's total size: the archive is damaged or cut short");
}

int32_t ParseReadKey(const Arguments& args) {
    auto key = args.Value("--key");
    return key ? ParseInt32(*key, "key", true) : 0;
}

bool RunReported(ProgressBar& bar, const std::string& name, size_t index, size_t count, bool quiet,
                 const char* okPrefix, const std::function<void()>& work) {
    std::string shown = ShownEntryName(name);
    bar.Begin(shown, index, count);
    std::string error;
    try {
        work();
    } catch (const rtl::Exception& e) {
        error = e.Message().c_str();
    } catch (const std::exception& e) {
        error = e.what();
    }
    bar.Clear();
    if (!error.empty()) {
        std::fprintf(stderr, "zrpack: %s: %s\n", shown.c_str(), Printable(error).c_str());
        return false;
    }
    if (!quiet) std::printf("%s%s\n", okPrefix, shown.c_str());
    return true;
}

}  // namespace zrpack

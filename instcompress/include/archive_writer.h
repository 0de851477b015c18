// TArchiveWriter: writes archives that TZRInstCompress reads back, with the
// component's own header code and its compress direction of ProcessData.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instcompress.h"

namespace instcompress {

// A request the writer cannot honour (name, size, method), or a source that
// did not deliver what it promised.
RTL_DECLARE_EXCEPTION(EArchiveWriteError, rtl::Exception);

// One entry to write. Open is called once, when the entry's turn comes, so
// that many files need not be open at the same time.
struct TArchiveEntrySource {
    rtl::String Name;
    int32_t Size = 0;                // plain bytes the opened stream delivers
    uint8_t Method = kMethodLH5;     // kMethodStored, kMethodLZH, kMethodLH5, or kMethodCustom
                                     // when the engine has an OnCompress handler (lzm.h)
    std::function<std::unique_ptr<rtl::TStream>()> Open;
    // Optional: compresses in place of ProcessData. It reads Size plain
    // bytes from source, passes the compressed stream of Method, unkeyed,
    // to put in order, and returns the byte sum of the plain bytes. The
    // writer keys the stream and stores the entry when it does not pay, as
    // with ProcessData. (The packer encodes large LH5 entries so, in
    // segments on several threads: lh5_segments.h.)
    using TPut = std::function<void(const uint8_t* bytes, size_t count)>;
    std::function<uint32_t(rtl::TStream& source, const TPut& put)> Encode = nullptr;
};

// What was written for one entry.
struct TArchiveEntryWritten {
    rtl::String Name;
    uint8_t Method = kMethodStored;  // stored when compressing did not pay
    int32_t OriginalSize = 0;
    int32_t CompressedSize = 0;
    int32_t LockFlag = 0;
};

// Entries are written in the order added, with one exception: the reader's
// walk ends once the expanded sizes seen reach TotalSize, so an empty entry
// after the last non-empty one would never be seen. Empty entries are moved
// in front of the last non-empty entry; an archive of nothing but empty
// entries cannot be read back at all and is refused.
//
// Without a key, an entry whose compressed form is not smaller than its data
// is stored instead. With a key (the component's Key, not 0) every non-empty
// entry is compressed and locked even when that does not pay, because a
// stored entry is never XORed and would carry its data in the clear.
class TArchiveWriter {
public:
    // The engine supplies Key, OnShowProgress and the codecs; its
    // CompressMargin is used during Write and restored after.
    explicit TArchiveWriter(TZRInstCompress& engine) : engine_(engine) {}

    // Raises EArchiveWriteError for a name longer than 32767 bytes, a name
    // that another entry has already (ASCII case ignored), a negative size,
    // an unwritable method, or a total size beyond 2^31 - 1.
    void Add(TArchiveEntrySource source);

    // Writes the archive at dest's position; dest must be seekable, since
    // each entry header is completed after its data. headerMethodID is the
    // three-letter ID put in the archive header. A progress handler that asks
    // to stop (-1) ends the write with EArchiveWriteError.
    std::vector<TArchiveEntryWritten> Write(rtl::TStream& dest, const rtl::String& headerMethodID);

    // Called before each entry is written: its position in writing order
    // (from 0) and the entry count.
    std::function<void(const TArchiveEntrySource& entry, size_t index, size_t count)> OnEntryStart;

    // The pieces of Write, for a caller that writes the entries elsewhere,
    // for instance on several threads each with an engine and a writer of
    // its own, and joins them: the archive header followed by the entries
    // in WritingOrder, each as WriteSeparateEntry wrote it, are the bytes
    // that Write writes.
    std::vector<const TArchiveEntrySource*> WritingOrder() const;
    void WriteArchiveHeader(rtl::TStream& dest, const rtl::String& headerMethodID);
    // Writes one entry (header, name, data) at dest's position with this
    // writer's engine, whether or not it was added here, for an archive
    // whose header names headerMethodID.
    TArchiveEntryWritten WriteSeparateEntry(rtl::TStream& dest, const TArchiveEntrySource& entry,
                                            const rtl::String& headerMethodID);

private:
    void BindProgress();
    TArchiveEntryWritten WriteEntry(rtl::TStream& dest, const TArchiveEntrySource& source);
    bool TryCompress(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry, uint32_t& sum,
                     uint32_t& crc);
    void RunEncode(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry, uint32_t& sum);
    uint32_t CompressCustom(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry);
    uint32_t CopyStored(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry, uint32_t& crc);
    void ForwardProgress(int32_t& percentageDone);

    TZRInstCompress& engine_;
    std::vector<TArchiveEntrySource> entries_;
    std::set<std::string> upperNames_;
    int64_t totalSize_ = 0;
    rtl::String headerMethodID_;
    TShowProgressEvent userProgress_;
    bool stopRequested_ = false;
};

}  // namespace instcompress

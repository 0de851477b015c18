/*
 * Builds an archive from entry sources. Add checks each source and collects it, and Write orders
 * the entries, writes the archive header and then each entry. An entry's header is first written
 * as a placeholder and then rewritten in place once its method, sizes, checksum and CRC are known,
 * so dest must be seekable. An entry is compressed under an output budget and falls back to a
 * stored copy when compressing does not pay, after rewinding the source. The engine's progress
 * handler and compress margin are borrowed for the write and restored afterwards.
 */
#include "archive_writer.h"

#include "codec_channel.h"
#include "crc32.h"

namespace instcompress {

namespace {

// This is the largest value the int32 size fields of the headers can hold.
constexpr int64_t kLargestSize = 0x7FFFFFFF;
constexpr int32_t kCopyChunk = kChannelBufferSize;

void WriteEntryHeaderAndName(rtl::TStream& dest, const TEntryHeader& header, const rtl::String& name) {
    uint8_t bytes[kEntryHeaderSize];
    EncodeEntryHeader(header, bytes);
    dest.WriteBuffer(bytes, kEntryHeaderSize);
    // The name is written without a terminator. Add keeps its length within NameLength's 16 bits.
    dest.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
}

// Passes reads on, keeping the CRC of the bytes delivered: the compressing
// channel reads the whole entry, once.
class CrcReader final : public rtl::TStream {
public:
    // The CRC starts from 0 and covers only the bytes actually read from source.
    explicit CrcReader(rtl::TStream& source) : source_(source) {}
    int32_t Read(void* buffer, int32_t count) override {
        const int32_t got = source_.Read(buffer, count);
        if (got > 0) crc_ = Crc32Update(crc_, static_cast<const uint8_t*>(buffer), static_cast<size_t>(got));
        return got;
    }
    // The reader only reads, so a write stores nothing.
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, rtl::SeekOrigin origin) override { return source_.Seek(offset, origin); }
    uint32_t Crc() const { return crc_; }

private:
    rtl::TStream& source_;
    uint32_t crc_ = 0;
};

[[noreturn]] void RaiseShortSource(const rtl::String& name) {
    throw EArchiveWriteError(rtl::String(name) + ": the source delivered fewer bytes than its size");
}

// Restores the settings the writer borrows from the component.
class BorrowedSettings {
public:
    // The handler and margin are captured at construction and put back by the destructor,
    // including when a write throws.
    explicit BorrowedSettings(TZRInstCompress& engine)
        : engine_(engine), progress_(engine.OnShowProgress()), margin_(engine.CompressMargin()) {}
    ~BorrowedSettings() {
        engine_.SetOnShowProgress(progress_);
        engine_.SetCompressMargin(margin_);
    }
    BorrowedSettings(const BorrowedSettings&) = delete;
    BorrowedSettings& operator=(const BorrowedSettings&) = delete;

private:
    TZRInstCompress& engine_;
    TShowProgressEvent progress_;
    int32_t margin_;
};

}  // namespace

void TArchiveWriter::Add(TArchiveEntrySource source) {
    const rtl::String& name = source.Name;
    // NameLength is a signed 16-bit field, so 32767 is the longest name it can record.
    if (name.size() > 32767) throw EArchiveWriteError("entry name longer than 32767 bytes");
    if (source.Size < 0) throw EArchiveWriteError(rtl::String(name) + ": negative size");
    if (!source.Open) throw EArchiveWriteError(rtl::String(name) + ": no data source");
    if (source.Method == kMethodRLE) throw EUnrecognizedCompressionMethod(kMsgRLECompressDisabled);
    // A custom entry is accepted only while the engine has an OnCompress handler.
    const bool custom = source.Method == kMethodCustom && engine_.OnCompress();
    if (source.Method != kMethodStored && source.Method != kMethodLZH && source.Method != kMethodLH5 && !custom)
        throw EArchiveWriteError(rtl::String(name) + ": no writer for this method");
    // TotalSize is written as int32, so the sizes of all entries must stay within 2147483647.
    if (totalSize_ + source.Size > kLargestSize)
        throw EArchiveWriteError("the entries hold more than 2147483647 bytes in all");
    // The name check is the last one that can throw. A rejected entry therefore leaves totalSize_,
    // the name set and entries_ unchanged.
    if (!upperNames_.insert(EntryNameKey(name)).second)
        throw EArchiveWriteError(rtl::String("two entries named ") + name + " (letter case aside)");
    totalSize_ += source.Size;
    entries_.push_back(std::move(source));
}

// The reader stops listing once the original sizes reach TotalSize, so the last non-empty entry
// must come last. Example: sizes 5, 0, 3, 0 give the order 0, 1, 3, 2.
std::vector<const TArchiveEntrySource*> TArchiveWriter::WritingOrder() const {
    std::vector<const TArchiveEntrySource*> order;
    size_t last = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Size > 0) last = i;
    if (last == entries_.size()) {
        // With only empty entries TotalSize is 0, and the reader would list none of them. An empty
        // writer instead yields an empty order.
        if (!entries_.empty())
            throw EArchiveWriteError("an archive of empty entries only would show no entry to its reader");
        return order;
    }
    // Everything after the last non-empty entry is empty: move it in front.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (i != last) order.push_back(&entries_[i]);
    order.push_back(&entries_[last]);
    return order;
}

std::vector<TArchiveEntryWritten> TArchiveWriter::Write(rtl::TStream& dest, const rtl::String& headerMethodID) {
    // The order is computed before anything is written or borrowed, so its error leaves dest and
    // the engine untouched.
    auto order = WritingOrder();
    BorrowedSettings restore(engine_);
    BindProgress();
    WriteArchiveHeader(dest, headerMethodID);

    std::vector<TArchiveEntryWritten> written;
    for (size_t i = 0; i < order.size(); ++i) {
        // OnEntryStart gets the entry, its position in the writing order and the number of
        // entries.
        if (OnEntryStart) OnEntryStart(*order[i], i, order.size());
        written.push_back(WriteEntry(dest, *order[i]));
    }
    return written;
}

void TArchiveWriter::BindProgress() {
    // The user's handler is saved before ForwardProgress replaces it. The stop flag is cleared for
    // this write.
    userProgress_ = engine_.OnShowProgress();
    stopRequested_ = false;
    engine_.SetOnShowProgress(TShowProgressEvent::Bind<&TArchiveWriter::ForwardProgress>(this));
}

void TArchiveWriter::WriteArchiveHeader(rtl::TStream& dest, const rtl::String& headerMethodID) {
    // The reader rejects what it does not know, and hands custom entries to
    // the handler that recognised the header's ID.
    const bool customHeader = engine_.FindMethod(headerMethodID) == kMethodCustom;
    for (const auto& entry : entries_)
        if (entry.Method == kMethodCustom && !customHeader)
            throw EArchiveWriteError(rtl::String(entry.Name) + ": a custom entry needs a custom method ID in the header");
    // The ID is kept for CompressCustom, which hands it to the handler.
    headerMethodID_ = headerMethodID;
    TArchiveHeader header;
    // The cast cannot truncate, because Add keeps totalSize_ within the int32 range.
    engine_.InitArchiveHeader(header, headerMethodID, kArchiveTypeMulti, static_cast<int32_t>(totalSize_));
    uint8_t bytes[kArchiveHeaderSize];
    EncodeArchiveHeader(header, bytes);
    dest.WriteBuffer(bytes, kArchiveHeaderSize);
}

TArchiveEntryWritten TArchiveWriter::WriteSeparateEntry(rtl::TStream& dest, const TArchiveEntrySource& entry,
                                                        const rtl::String& headerMethodID) {
    // A separate entry gets no archive header, no reordering and no check of custom entries
    // against the header ID.
    headerMethodID_ = headerMethodID;  // what a custom handler compresses for
    BorrowedSettings restore(engine_);
    BindProgress();
    return WriteEntry(dest, entry);
}

TArchiveEntryWritten TArchiveWriter::WriteEntry(rtl::TStream& dest, const TArchiveEntrySource& entry) {
    TEntryHeader header;
    header.NameLength = static_cast<int16_t>(entry.Name.size());
    header.OriginalSize = entry.Size;
    // The header and name are written now with their final length, so the data starts at the right
    // place. They are rewritten at headerStart once the sizes are known.
    int64_t headerStart = dest.Position();
    WriteEntryHeaderAndName(dest, header, entry.Name);  // completed below
    int64_t dataStart = dest.Position();

    std::unique_ptr<rtl::TStream> source = entry.Open();
    uint32_t sum = 0;
    uint32_t crc = 0;
    header.Method = kMethodStored;
    // Empty entries and stored entries skip compression. Any failed attempt ends in a stored copy.
    if (entry.Size > 0 && entry.Method != kMethodStored && TryCompress(dest, *source, entry, sum, crc)) {
        header.Method = entry.Method;
        // Only compressed data is marked as locked, because CopyStored writes the source bytes
        // without the key.
        header.LockFlag = engine_.Key() != 0 ? kLockWithXor : 0;
    } else {
        sum = CopyStored(dest, *source, entry, crc);
    }
    // In both branches the CRC covers the original bytes read from the source, not the stored
    // ones.
    SetEntryCrc(header, crc);
    int64_t dataEnd = dest.Position();
    if (dataEnd - dataStart > kLargestSize)
        throw EArchiveWriteError(rtl::String(entry.Name) + ": stored data larger than 2147483647 bytes");
    header.CompressedSize = static_cast<int32_t>(dataEnd - dataStart);
    header.Checksum = static_cast<int32_t>(sum);

    dest.SetPosition(headerStart);
    WriteEntryHeaderAndName(dest, header, entry.Name);
    // Returns to the end of the data so that the next entry follows it.
    dest.SetPosition(dataEnd);
    return {entry.Name, header.Method, header.OriginalSize, header.CompressedSize, header.LockFlag};
}

bool TArchiveWriter::TryCompress(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry,
                                 uint32_t& sum, uint32_t& crc) {
    const bool locked = engine_.Key() != 0;
    int64_t sourceStart = source.Position();
    int64_t destStart = dest.Position();
    // Unlocked, the output budget is one byte less than the input, so the
    // codec stops as soon as compressing cannot pay. Locked, it is unlimited.
    engine_.SetCompressMargin(locked ? static_cast<int32_t>(entry.Size - kLargestSize) : 1);
    bool compressed = true;
    try {
        CrcReader read(source);
        if (entry.Encode)
            RunEncode(dest, read, entry, sum);
        else if (entry.Method == kMethodCustom)
            sum = CompressCustom(dest, read, entry);
        else
            engine_.ProcessData(dest, read, entry.Size, 0, entry.Method, sum, false, false);
        crc = read.Crc();
    } catch (const EUnableToCompress&) {
        // A stop request also ends in EUnableToCompress. It is not rethrown here but reported by
        // the check below, which takes precedence.
        if (locked && !stopRequested_) throw;  // an unlimited budget ran out: not ours to hide
        compressed = false;
    }
    if (stopRequested_) throw EArchiveWriteError("Packing stopped");
    if (!compressed) {
        // Both streams go back to where the attempt started, so CopyStored rereads the entry and
        // writes over the partial output. crc is still 0 here, because it is set only on success.
        source.SetPosition(sourceStart);
        dest.SetPosition(destStart);
        return false;
    }
    // The channel reads until the budget is met or the stream runs dry.
    if (source.Position() - sourceStart != entry.Size) RaiseShortSource(entry.Name);
    return true;
}

uint32_t TArchiveWriter::CompressCustom(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry) {
    // The same budget as the codecs get: the handler raises EUnableToCompress past it.
    int32_t outputSize = static_cast<int32_t>(static_cast<uint32_t>(entry.Size) -
                                              static_cast<uint32_t>(engine_.CompressMargin()));
    // The handler gets a local copy, so whatever it does with it leaves headerMethodID_ as set.
    rtl::String compressID = headerMethodID_;
    int32_t checksum = 0;
    engine_.OnCompress()(dest, source, compressID, outputSize, checksum);
    return static_cast<uint32_t>(checksum);
}

// The stream from entry.Encode, with the key and the output budget the
// channel gives ProcessData's.
void TArchiveWriter::RunEncode(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry,
                               uint32_t& sum) {
    const auto key = static_cast<uint32_t>(engine_.Key());
    // This is the same budget as in CompressCustom, computed in 64 bits so the locked margin
    // cannot overflow it.
    int64_t budget = int64_t{entry.Size} - engine_.CompressMargin();
    uint32_t keyPosition = 0;
    std::vector<uint8_t> keyed;
    sum = entry.Encode(source, [&](const uint8_t* bytes, size_t count) {
        // A chunk is checked against the remaining budget before anything is written, so no part
        // of an oversized chunk reaches dest.
        if (static_cast<int64_t>(count) > budget) throw EUnableToCompress(kMsgUnableToCompress);
        budget -= static_cast<int64_t>(count);
        const uint8_t* out = bytes;
        if (key != 0) {
            keyed.assign(bytes, bytes + count);
            // keyPosition runs on across chunks, so the key's bytes are XORed low byte first,
            // cycling every four bytes. Example: a key of 0x11223344 XORs the bytes with 0x44,
            // 0x33, 0x22, 0x11 and then repeats.
            for (uint8_t& b : keyed) b = static_cast<uint8_t>(b ^ (key >> (8 * (keyPosition++ & 3))));
            out = keyed.data();
        }
        dest.WriteBuffer(out, static_cast<int32_t>(count));
    });
}

uint32_t TArchiveWriter::CopyStored(rtl::TStream& dest, rtl::TStream& source, const TArchiveEntrySource& entry,
                                    uint32_t& crc) {
    const int32_t size = entry.Size;
    // The buffer is never larger than one chunk. A size of 0 leaves it empty and skips the loop,
    // returning a sum of 0.
    std::vector<uint8_t> buffer(static_cast<size_t>(size < kCopyChunk ? size : kCopyChunk));
    uint32_t sum = 0;
    for (int32_t done = 0; done < size;) {
        int32_t want = size - done < kCopyChunk ? size - done : kCopyChunk;
        // Each read must deliver the whole request. A short read means the source is smaller than
        // its declared size.
        if (source.Read(buffer.data(), want) != want) RaiseShortSource(entry.Name);
        sum += ByteSum(buffer.data(), buffer.data() + want);
        crc = Crc32Update(crc, buffer.data(), static_cast<size_t>(want));
        dest.WriteBuffer(buffer.data(), want);
        done += want;
        int32_t percentageDone = ProgressPercent(done, size);
        ForwardProgress(percentageDone);
        // The stop is checked after each chunk, once the chunk has already been written to dest.
        if (stopRequested_) throw EArchiveWriteError("Packing stopped");
    }
    return sum;
}

void TArchiveWriter::ForwardProgress(int32_t& percentageDone) {
    if (userProgress_) userProgress_(percentageDone);
    // The user's handler may change the percentage to -1 to request a stop. The caller also sees
    // the changed value through the reference.
    if (percentageDone == -1) stopRequested_ = true;
}

}  // namespace instcompress

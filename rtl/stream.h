// Byte streams: the abstract TStream with its raising helpers, a file stream
// and a memory stream. Positions are 64-bit; a single transfer is a signed
// 32-bit count, as in the archive format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "raise.h"

namespace rtl {

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Move up to count bytes; return how many moved (0 at the end or for count <= 0).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, SeekOrigin::Begin); }
    virtual int64_t Size();

    // Raise EReadError / EWriteError when fewer than count bytes move.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);

    // Copies count bytes from source's position. A count of 0 copies the whole
    // source from its first byte; a negative count is refused with EReadError.
    int64_t CopyFrom(TStream& source, int64_t count);
};

enum class FileMode {
    OpenReadShared,     // read; others may read and write meanwhile
    OpenReadExclusive,  // read; nobody else may open the file meanwhile
    Create,             // read and write; an existing file is truncated
    CreatePrivate,      // as Create, but refuses a planted file (POSIX: links,
                        // foreign owner); the file is left for its owner only
    CreateNewPrivate,   // as CreatePrivate, but only a file that did not exist:
                        // never one that another run may be writing
};

// File names are bytes on POSIX and UTF-8 on Windows, where any length works.
class TFileStream : public TStream {
public:
    // Raises EFOpenError or EFCreateError with the file's name.
    TFileStream(const char* fileName, FileMode mode);
    // A file that cannot be opened or created leaves the stream closed
    // instead: for a caller with somewhere else to go.
    TFileStream(const char* fileName, FileMode mode, std::nothrow_t);
    // Takes over a file opened elsewhere (a descriptor on POSIX, a HANDLE on
    // Windows), for a caller that opens files in ways of its own; -1 leaves
    // the stream closed. Inline, so that only the programs that use it get it.
    explicit TFileStream(intptr_t openHandle) : handle_(openHandle) {
        if (IsOpen()) TrackOpenFile(this);
    }
    ~TFileStream() override { Close(); }
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    bool IsOpen() const { return handle_ != -1; }
    void Close();

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;

private:
    // Sets handle_, or leaves it -1 on failure.
    void OpenHandle(const char* fileName, FileMode mode);
    void ReleaseHandle();

    intptr_t handle_ = -1;
    TFileStream* nextOpen_ = nullptr;  // see TrackOpenFile
    friend void TrackOpenFile(TFileStream*);
    friend void UntrackOpenFile(TFileStream*);
};

// Reads bytes that the caller owns, without copying them; refuses writes.
class TByteView : public TStream {
public:
    TByteView(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}

    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        int64_t n = size_ - position_ < count ? size_ - position_ : count;
        std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : size_;
        position_ = base + offset < 0 ? 0 : base + offset;
        return position_;
    }
    int64_t Size() override { return size_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// A growable in-memory stream; reads past the end deliver nothing, writes
// past the end grow it (any gap is zero-filled).
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    TMemoryStream(const void* data, int64_t size);
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return size_; }

    const uint8_t* Memory() const { return data_; }
    void Clear();

private:
    void Reserve(int64_t capacity);

    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

}  // namespace rtl

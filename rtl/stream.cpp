/*
 * Implements the operations shared by all streams on top of Read, Write and Seek, plus the opening
 * and closing of file streams. ReadBuffer and WriteBuffer turn short transfers into read and write
 * errors. CopyFrom moves data through a bounded heap buffer, chunk by chunk.
 */
#include "stream.h"

#include <cstdlib>

#include "exception.h"
#include "heap_array.h"

namespace rtl {

int64_t TStream::Size() {
    // The size is found by seeking to the end and back; the end offset is returned and the old
    // position restored.
    int64_t here = Seek(0, SeekOrigin::Current);
    int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Begin);
    return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) RaiseReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) RaiseWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    constexpr int64_t kChunk = 61440;
    if (count < 0) RaiseReadError();
    // A count of 0 rewinds the source and copies all of it; an empty source returns before any
    // buffer is allocated.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count == 0) return 0;
    // Example: a count of 100000 uses a 61440-byte buffer, moved as 61440 bytes and then 38560.
    int32_t bufferSize = static_cast<int32_t>(count < kChunk ? count : kChunk);
    auto* buffer = static_cast<uint8_t*>(AllocateOrRaise(static_cast<size_t>(bufferSize)));
    // The guard frees the buffer however the loop is left, including through a raise.
    OnScopeExit freeBuffer([buffer] { std::free(buffer); });
    for (int64_t left = count; left > 0;) {
        int32_t want = static_cast<int32_t>(left < bufferSize ? left : bufferSize);
        // What the source still had is passed on before a short read fails.
        int32_t got = source.Read(buffer, want);
        if (got > 0) WriteBuffer(buffer, got);
        if (got != want) RaiseReadError();
        left -= got;
    }
    return count;
}

TFileStream::TFileStream(const char* fileName, FileMode mode) {
    OpenHandle(fileName, mode);
    // The create modes report a create error, and the read modes an open error.
    if (IsOpen()) return;
    if (mode == FileMode::Create || mode == FileMode::CreatePrivate || mode == FileMode::CreateNewPrivate)
        RaiseCreateError(fileName);
    RaiseOpenError(fileName);
}

TFileStream::TFileStream(const char* fileName, FileMode mode, std::nothrow_t) { OpenHandle(fileName, mode); }

void TFileStream::Close() {
    if (!IsOpen()) return;
    // Untracking comes before the release so that Fail's loop, which calls Close until the list is
    // empty, always shrinks the list. Setting -1 afterwards makes a second Close, such as the
    // destructor's, do nothing.
    UntrackOpenFile(this);
    ReleaseHandle();
    handle_ = -1;
}

}  // namespace rtl

#include "archive_directory.h"

namespace instcompress {

TArchiveDirectory ReadArchiveDirectory(TZRInstCompress& engine, rtl::TStream& stream) {
    TArchiveDirectory directory;
    engine.ReadArchiveHeader(stream, directory.Header, directory.MethodID);
    int32_t visited = 0;
    TArchiveEntryInfo entry;
    while (engine.ReadEntryHeader(stream, entry.Header, entry.Name) && visited < directory.Header.TotalSize) {
        if (entry.Header.CompressedSize < 0) break;  // damaged: would walk backwards
        entry.DataOffset = stream.Position();
        directory.Entries.push_back(entry);
        stream.Seek(entry.Header.CompressedSize, rtl::SeekOrigin::Current);
        visited = static_cast<int32_t>(static_cast<uint32_t>(visited) +
                                       static_cast<uint32_t>(entry.Header.OriginalSize));
    }
    directory.Complete = visited >= directory.Header.TotalSize;
    return directory;
}

int64_t ExpandListedEntry(TZRInstCompress& engine, rtl::TStream& stream, const TArchiveDirectory& directory,
                          const TArchiveEntryInfo& entry, rtl::TStream& dest) {
    const TEntryHeader& h = entry.Header;
    stream.SetPosition(entry.DataOffset);
    engine.ExpandData(dest, stream, h.CompressedSize, h.OriginalSize, h.Checksum, h.Method, directory.MethodID,
                      h.LockFlag);
    return stream.Position() - entry.DataOffset;
}

}  // namespace instcompress

/*
 * Builds an index of a multi-entry archive by reading the archive header and then walking the
 * entry headers, skipping each entry's stored data. It can then expand any one listed entry from
 * its recorded data offset.
 */
#include "archive_directory.h"

namespace instcompress {

TArchiveDirectory ReadArchiveDirectory(TZRInstCompress& engine, rtl::TStream& stream) {
    TArchiveDirectory directory;
    engine.ReadArchiveHeader(stream, directory.Header, directory.MethodID);
    int64_t visited = 0;
    TArchiveEntryInfo entry;
    // The next entry header is read before the running total is tested. The walk stops when no
    // header can be read or when the original sizes seen reach the header's TotalSize.
    while (engine.ReadEntryHeader(stream, entry.Header, entry.Name) && visited < directory.Header.TotalSize) {
        if (!EntrySizesFit(entry.Header, visited, directory.Header.TotalSize)) {
            directory.Complete = false;  // damaged: the walk cannot go on
            return directory;
        }
        // This is the position just past the header and name, where the entry's stored data
        // begins.
        entry.DataOffset = stream.Position();
        directory.Entries.push_back(entry);
        // Skips the stored bytes so that the stream stands at the next entry header.
        stream.Seek(entry.Header.CompressedSize, rtl::SeekOrigin::Current);
        visited += entry.Header.OriginalSize;
    }
    // The directory is complete only when the listed original sizes add up to at least TotalSize.
    directory.Complete = visited >= directory.Header.TotalSize;
    return directory;
}

int64_t ExpandListedEntry(TZRInstCompress& engine, rtl::TStream& stream, const TArchiveDirectory& directory,
                          const TArchiveEntryInfo& entry, rtl::TStream& dest) {
    stream.SetPosition(entry.DataOffset);
    engine.ExpandData(dest, stream, entry.Header, directory.MethodID);
    // Returns how many stored bytes the expansion consumed, measured from the entry's data offset.
    return stream.Position() - entry.DataOffset;
}

}  // namespace instcompress

// The entries of an archive as ExpandEntry's walk meets them, and the
// expansion of one of them: for tools and installers that list, test or
// extract every entry instead of asking for one name.
#pragma once

#include <cstdint>
#include <vector>

#include "instcompress.h"

namespace instcompress {

struct TArchiveEntryInfo {
    rtl::String Name;
    TEntryHeader Header;
    int64_t DataOffset = 0;  // stream position of the entry's first stored byte
};

struct TArchiveDirectory {
    TArchiveHeader Header;
    rtl::String MethodID;
    std::vector<TArchiveEntryInfo> Entries;
    // The walk reached TotalSize. False when the archive ended or a damaged
    // header stopped the walk first: entries may be missing.
    bool Complete = true;
};

// Reads the archive header at the stream's position (raising as
// ReadArchiveHeader does) and walks the entries while the expanded sizes seen
// stay below TotalSize, skipping each entry's stored data. A cut header ends
// the walk quietly, as it ends ExpandEntry's; so does one with a negative
// size or one past TotalSize, which ExpandEntry reports as a bad checksum.
// Either way Complete is false.
TArchiveDirectory ReadArchiveDirectory(TZRInstCompress& engine, rtl::TStream& stream);

// Expands one listed entry into dest with ExpandData (length, CRC, checksum
// and key tests included) and returns how many stored bytes it consumed. ExpandEntry reads
// the next header where an expansion stops, so anything but the entry's
// CompressedSize means the archive would mislead it.
int64_t ExpandListedEntry(TZRInstCompress& engine, rtl::TStream& stream, const TArchiveDirectory& directory,
                          const TArchiveEntryInfo& entry, rtl::TStream& dest);

}  // namespace instcompress

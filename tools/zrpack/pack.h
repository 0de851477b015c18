// What create and setup share: their options, turning SOURCE[=ENTRYNAME]
// arguments into entries, and writing the archive with a progress bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "entry_names.h"
#include "lzm.h"
#include "regular_file.h"
#include "rtl/stream.h"

namespace zrpack {

struct PackOptions {
    uint8_t method = 4;  // LH5; kMethodCustom is LZM, the one custom method zrpack writes
    instcompress::TLZMLevel level = instcompress::kLZMDefaultLevel;
    int32_t key = 0;     // 0: no key
    bool quiet = false;
    LinkPolicy links = LinkPolicy::Follow;  // symbolic links to files
    uint32_t codePage = 1252;               // of the entry names
    size_t jobs = 1;                        // threads that compress entries
};

// The options create and setup accept, besides their own.
inline const std::set<std::string> kPackValueOptions = {"--method", "--level", "--key", "--codepage", "--jobs",
                                                        "-j"};
inline const std::set<std::string> kPackFlags = {"--quiet", "-q", "--help", "-h", "--refuse-links"};
inline const std::string kPackOptionsHelp = std::string(
    "  --method M  NON (stored), LZH, LH5 (default) or LZM; an entry that does\n"
    "              not get smaller is stored. LZM (LZMA) stores the least, but\n"
    "              only readers with its handler read it; a Setup keeps its\n"
    "              installer entry in LH5, which the launcher expands\n"
    "  --level L   for LZM: fast, normal (default), max or ultra: dictionary\n"
    "              1, 8, 32 or 64 MiB; packing takes about 9, 93, 370 or\n"
    "              675 MiB, expanding the dictionary plus 24 KiB (for a\n"
    "              smaller entry the dictionary shrinks to its size)\n"
    "  --key K     lock the entries with a 32-bit key (decimal or 0x hex, not 0);\n"
    "              locked entries are always compressed, never stored in the clear\n"
    "  -j, --jobs N  compress on N threads (default: one per processor); the\n"
    "              archive is the same for every N\n") +
    kCodePageHelp + std::string(
    "  --quiet     no progress bar, no list of entries\n"
    "  --refuse-links  fail on any symbolic link among the sources; without it\n"
    "              a link to a file is followed (the file is packed), and a link\n"
    "              to a directory or to nothing is skipped\n"
    "A directory's FIFOs, sockets, devices and the links it skips are named on\n"
    "standard error. Every file is opened without blocking and must still be a\n"
    "regular file; one that changes while it is packed fails the run, and no\n"
    "output is left. A file whose name holds \"\\\", the separator of entry\n"
    "names, is refused.\n");

// Raises UsageError for a bad method or key.
PackOptions ParsePackOptions(const Arguments& args);

// A plain file and the entry name it gets.
struct SourceFile {
    std::string path;                // as named in messages
    std::string root;                // the directory SOURCE it was found in, if any,
    std::vector<std::string> below;  // and its path below that directory
    std::string entryName;
    int32_t size = 0;                // when collected; packing checks it still is
    bool forLauncher = false;        // the launcher reads it: unlocked, whatever --key says,
                                     // and in a built-in method
};

// SOURCE adds a file under its own name or a directory's files, recursively,
// under the directory's name; SOURCE=ENTRYNAME renames the file or the
// directory (an empty ENTRYNAME puts a directory's files at the top).
// Links are followed or refused as options.links says.
std::vector<SourceFile> CollectSources(const std::vector<std::string>& specs, const PackOptions& options);

// One file under a name chosen by the program (not the user).
SourceFile FileAs(const std::string& path, const std::string& entryName, const PackOptions& options);

// Writes an archive of files at dest's position and lists what went in.
void PackArchive(rtl::TStream& dest, const std::vector<SourceFile>& files, const PackOptions& options);

}  // namespace zrpack

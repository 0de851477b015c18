// What create and setup share: their options, turning SOURCE[=ENTRYNAME]
// arguments into entries, and writing the archive with a progress bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "regular_file.h"
#include "rtl/stream.h"

namespace zrpack {

struct PackOptions {
    uint8_t method = 4;  // LH5
    int32_t key = 0;     // 0: no key
    bool quiet = false;
    LinkPolicy links = LinkPolicy::Follow;  // symbolic links to files
    size_t jobs = 1;                        // threads that compress entries
};

// The options create and setup accept, besides their own.
inline const std::set<std::string> kPackValueOptions = {"--method", "--key", "--jobs", "-j"};
inline const std::set<std::string> kPackFlags = {"--quiet", "-q", "--help", "-h", "--refuse-links"};
constexpr const char kPackOptionsHelp[] =
    "  --method M  NON (stored), LZH or LH5 (default); an entry that does not\n"
    "              get smaller is stored\n"
    "  --key K     lock the entries with a 32-bit key (decimal or 0x hex, not 0);\n"
    "              locked entries are always compressed, never stored in the clear\n"
    "  -j, --jobs N  compress on N threads (default: one per processor); the\n"
    "              archive is the same for every N\n"
    "  --quiet     no progress bar, no list of entries\n"
    "  --refuse-links  fail on any symbolic link among the sources; without it\n"
    "              a link to a file is followed (the file is packed), and a link\n"
    "              to a directory or to nothing is skipped\n"
    "A directory's FIFOs, sockets, devices and the links it skips are named on\n"
    "standard error. Every file is opened without blocking and must still be a\n"
    "regular file; one that changes while it is packed fails the run, and no\n"
    "output is left.\n";

// Raises UsageError for a bad method or key.
PackOptions ParsePackOptions(const Arguments& args);

// A plain file and the entry name it gets.
struct SourceFile {
    std::string path;                // as named in messages
    std::string root;                // the directory SOURCE it was found in, if any,
    std::vector<std::string> below;  // and its path below that directory
    std::string entryName;
    int32_t size = 0;                // when collected; packing checks it still is
    bool keepUnlocked = false;       // written without the key, whatever --key says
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

// zrpack create: writes an archive of files and directories.
#include <cstdio>

#include "commands.h"
#include "output_file.h"
#include "pack.h"

namespace zrpack {

namespace {

// The shared pack options' help is appended, so create's help lists them with the other packing
// commands.
const std::string kCreateHelp = std::string(
    "usage: zrpack create ARCHIVE [--method NON|LZH|LH5|LZM] [--level L] [--key K] [--codepage N] [-j N]\n"
    "                     [--quiet] SOURCE[=ENTRYNAME]...\n"
    "\n"
    "Writes an archive. A SOURCE file becomes one entry, named after the file\n"
    "or ENTRYNAME; a SOURCE directory adds its files recursively, named by\n"
    "their path below it with \"\\\" separators, under the directory's own name\n"
    "or ENTRYNAME (SOURCE= puts them at the top).\n") + kPackOptionsHelp;

}  // namespace

int RunCreate(const std::vector<std::string>& argv) {
    Arguments args(argv, kPackValueOptions, kPackFlags);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kCreateHelp.c_str(), stdout);
        return kExitOk;
    }
    const auto& pos = args.Positional();
    // The first positional argument is the archive and every one after it a source.
    if (pos.size() < 2) throw UsageError("create needs an ARCHIVE and at least one SOURCE");
    PackOptions options = ParsePackOptions(args);
    // Sources are collected before the output is opened, so a bad source fails before anything is
    // written.
    auto files = CollectSources(std::vector<std::string>(pos.begin() + 1, pos.end()), options);
    OutputFile output(pos[0]);
    PackArchive(output.Stream(), files, options);
    // Reached only when PackArchive returns; a throw from packing skips the commit.
    output.Commit();
    return kExitOk;
}

}  // namespace zrpack

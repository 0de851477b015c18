// zrpack: writes, reads and checks archives and joins them to the launcher.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "os.h"
#include "rtl/exception.h"

namespace {

constexpr const char kHelp[] =
    "usage: zrpack COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  create    write an archive of files and directories\n"
    "  list      list the entries of an archive or launcher file\n"
    "  test      expand every entry to nowhere and check it\n"
    "  extract   write the entries as files under a directory\n"
    "  setup     join the launcher and an archive into one Setup file\n"
    "  raw       compress or expand a bare codec stream (no archive)\n"
    "\n"
    "Run 'zrpack COMMAND --help' for a command's options.\n"
    "Exit codes: 0 success, 1 the operation failed, 2 bad usage.\n";

// The table is built once, on first use, and maps each command word to its runner, which gets the
// arguments after the word.
const std::map<std::string, std::function<int(const std::vector<std::string>&)>>& Commands() {
    static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
        {"create", zrpack::RunCreate}, {"list", zrpack::RunList},   {"test", zrpack::RunTest},
        {"extract", zrpack::RunExtract}, {"setup", zrpack::RunSetup}, {"raw", zrpack::RunRaw},
    };
    return commands;
}

}  // namespace

int main(int argc, char** argv) {
    // The console is prepared before anything is printed.
    zrpack::os::PrepareConsole();
    std::vector<std::string> args = zrpack::os::CommandArguments(argc, argv);
    // With no arguments the help goes to stderr and counts as bad usage; when asked for, it goes
    // to stdout and exits with success.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kHelp, args.empty() ? stderr : stdout);
        return args.empty() ? zrpack::kExitUsage : zrpack::kExitOk;
    }
    auto command = Commands().find(args[0]);
    try {
        // The unknown-command check throws inside the try, so it gets the same message and exit
        // code as any other usage error.
        if (command == Commands().end()) throw zrpack::UsageError("unknown command '" + args[0] + "'");
        return command->second(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const zrpack::UsageError& e) {
        std::fprintf(stderr, "zrpack: %s\nRun 'zrpack --help' for usage.\n", zrpack::Printable(e.Message().c_str()).c_str());
        return zrpack::kExitUsage;
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "zrpack: %s\n", zrpack::Printable(e.Message().c_str()).c_str());
        return zrpack::kExitFailure;
    } catch (const std::exception& e) {  // the standard library's: no memory, a directory not listed
        std::fprintf(stderr, "zrpack: %s\n", zrpack::Printable(e.what()).c_str());
        return zrpack::kExitFailure;
    }
}

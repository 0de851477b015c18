/*
 * RaiseFileError and FileKind are the POSIX and Windows openers' common message helpers.
 * RaiseFileError builds the Failure text "shown: what", and FileKind turns a
 * std::filesystem::file_type into the phrase used when a file is refused.
 */
#include "regular_file.h"

#include "failure.h"

namespace zrpack {

void RaiseFileError(const std::string& shown, const std::string& what) { throw Failure(shown + ": " + what); }

// Any type outside the seven listed cases, such as none, not_found or unknown, gets the default
// phrase.
std::string FileKind(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::regular: return "a regular file";
        case std::filesystem::file_type::directory: return "a directory";
        case std::filesystem::file_type::symlink: return "a symbolic link";
        case std::filesystem::file_type::fifo: return "a FIFO";
        case std::filesystem::file_type::character: return "a character device";
        case std::filesystem::file_type::block: return "a block device";
        case std::filesystem::file_type::socket: return "a socket";
        default: return "a file of unknown kind";
    }
}

}  // namespace zrpack

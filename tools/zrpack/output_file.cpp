/*
 * Makes the random short names for temporary files, ".zrpack-" and eight letters or digits.
 */
#include "output_file.h"

#include <random>

namespace zrpack {

std::string TemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};  // packing threads make scratch files
    // sizeof counts the NUL, so minus 2 is the index of '9', the last of 36.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".zrpack-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    return name;
}

}  // namespace zrpack

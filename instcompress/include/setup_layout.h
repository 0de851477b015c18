// The layout of a Setup file, which the launcher reads and the packer
// writes: the launcher program, ending at or before the payload offset; at
// that offset the archive's length (signed 32-bit, little-endian); then the
// archive, whose installer entry the launcher expands and starts.
#pragma once

#include <cstdint>

namespace instcompress {

constexpr int64_t kSetupPayloadOffset = 49152;
constexpr int64_t kSetupPayloadLengthSize = 4;
constexpr char kSetupInstallerEntryName[] = "Installer\\ZRInstall.exe";

}  // namespace instcompress

// The check that a --stub file is a launcher program: a Setup made from an
// empty file, a script or a cut program would fail on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup_layout.h"

namespace zrpack {

using instcompress::kSetupPayloadLengthSize;
using instcompress::kSetupPayloadOffset;

// Raises a Failure naming path unless program is a PE executable (not
// a DLL) or an ELF executable (fixed or position-independent, with an entry
// point) whose headers and contents all lie within its bytes, and those end
// at or before the payload offset.
void CheckLauncherProgram(const std::vector<uint8_t>& program, const std::string& path);

}  // namespace zrpack

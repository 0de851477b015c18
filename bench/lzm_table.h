// LZM against LH5 and xz -6 (each file alone, as a per-file installer
// archive stores it): stored sizes, the ratios with their goals, and LZM's
// and LH5's expansion speed and heap, in one table.
#pragma once

#include <ostream>
#include <vector>

#include "payload_files.h"

namespace zrbench {

void PrintLZMTable(std::ostream& out, const std::vector<Payload>& payloads);

}  // namespace zrbench

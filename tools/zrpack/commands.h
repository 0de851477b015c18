// The zrpack commands. Each takes the arguments after its name and returns
// the process exit code; failures raise and are reported by main.
#pragma once

#include <string>
#include <vector>

namespace zrpack {

int RunRaw(const std::vector<std::string>& args);

}  // namespace zrpack

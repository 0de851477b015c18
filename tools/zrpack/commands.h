// The zrpack commands. Each takes the arguments after its name and returns
// the process exit code; failures raise and are reported by main.
#pragma once

#include <string>
#include <vector>

namespace zrpack {

int RunRaw(const std::vector<std::string>& args);
int RunCreate(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunTest(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);
int RunSetup(const std::vector<std::string>& args);

}  // namespace zrpack

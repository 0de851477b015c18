// What an installer author sets in the launcher of a Setup: its icon, its
// version details and the execution level its manifest asks for. zrpack
// setup writes them into the launcher's resources before it joins the
// archive; a launcher for which none is given stays as it was built.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace zrpack {

struct LauncherDetails {
    std::optional<std::string> iconPath;
    std::vector<std::pair<std::string, std::string>> versionFields;  // key, value (UTF-8)
    std::optional<std::string> executionLevel;

    bool Empty() const { return !iconPath && versionFields.empty() && !executionLevel; }
};

extern const std::set<std::string> kLauncherDetailsOptions;
extern const char kLauncherDetailsHelp[];

// The details the options give; raises a UsageError for an unknown version
// key or execution level, a key given twice, or text that is not UTF-8.
LauncherDetails ParseLauncherDetails(const Arguments& args);

// The launcher program with the details written into its resources. Raises
// a Failure when the icon is no valid .ico file, when the launcher's
// resources cannot be rewritten, or when the launcher would then end past
// the payload's offset (saying how many bytes the icon may take).
std::vector<uint8_t> ApplyLauncherDetails(const std::vector<uint8_t>& launcher, const std::string& launcherPath,
                                          const LauncherDetails& details);

// The version resource of these fields (keys as for --version-info); the
// fixed file and product version numbers come from the leading numbers of
// FileVersion and ProductVersion.
std::vector<uint8_t> VersionResource(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace zrpack

// zrpack's errors, in the system's own exception family (rtl::Exception):
// one family carries every failure that zrpack reports.
#pragma once

#include <string>

#include "rtl/exception.h"

namespace zrpack {

class Failure : public rtl::Exception {
public:
    explicit Failure(const std::string& message) : rtl::Exception(rtl::String(message.data(), message.size())) {}

    static constexpr char kClassName[] = "EZrpackFailure";
    const char* ClassName() const override { return kClassName; }
};

// Bad usage: reported with a hint to --help and exit code 2.
class UsageError : public Failure {
public:
    using Failure::Failure;

    static constexpr char kClassName[] = "EZrpackUsage";
    const char* ClassName() const override { return kClassName; }
};

}  // namespace zrpack

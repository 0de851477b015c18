// The base of every error this system raises: a class name for the error
// report and a fixed message.
#pragma once

#include "rtl_string.h"

namespace rtl {

class Exception {
public:
    explicit Exception(String message) : message_(static_cast<String&&>(message)) {}
    virtual ~Exception() = default;

    static constexpr char kClassName[] = "Exception";
    const String& Message() const { return message_; }
    virtual const char* ClassName() const { return kClassName; }

private:
    String message_;
};

// Declares an exception class that adds nothing but its name.
#define RTL_DECLARE_EXCEPTION(Name, Base)                               \
    class Name : public Base {                                          \
    public:                                                             \
        using Inherited = Base;                                         \
        using Inherited::Inherited;                                     \
        static constexpr char kClassName[] = #Name;                     \
        const char* ClassName() const override { return kClassName; }   \
    }

// The stream errors, in the same family tree as the runtime they model.
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);

// Raisers with the runtime's own texts; out of line to keep call sites small.
[[noreturn]] void RaiseOpenError(const char* fileName);
[[noreturn]] void RaiseCreateError(const char* fileName);
[[noreturn]] void RaiseReadError();
[[noreturn]] void RaiseWriteError();

}  // namespace rtl

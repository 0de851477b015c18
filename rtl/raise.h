// How an error leaves the code that finds it, decided here and nowhere else.
// Every raise site calls Raise<E>(message) (or RaiseOutOfMemory) and does not
// go on. Built with C++ exceptions (the library, zrpack, installers, tests)
// that throws E. Built without them (the launchers, which must stay small)
// there is no unwinding: the failure handler that RunGuarded installed gets
// the class name and message, every file stream still open is closed first
// (a file must be closed before Windows removes it), and the process ends
// with exit code 1.
#pragma once

#include "exception.h"
#include "rtl_string.h"

namespace rtl {

class TFileStream;

// Told an error's class name and message; the files it may remove are closed.
// The message is plain text so that reporting needs no allocation.
using FailureHandler = void (*)(void* context, const char* className, const char* message);

// Runs body(context). Returns true when it returns normally. After an error
// the handler has run and false is returned; built without exceptions, the
// process ends with exit code 1 right after the handler instead.
// An allocation failure arrives as "EOutOfMemory", "Out of memory".
bool RunGuarded(void (*body)(void* context), FailureHandler handler, void* context);

constexpr char kOutOfMemoryClass[] = "EOutOfMemory";
constexpr char kOutOfMemoryMessage[] = "Out of memory";

[[noreturn]] void RaiseOutOfMemory();

#if __cpp_exceptions
template <class E>
[[noreturn]] inline void Raise(const String& message) {
    throw E(message);
}
inline void TrackOpenFile(TFileStream*) {}
inline void UntrackOpenFile(TFileStream*) {}
#else
[[noreturn]] void Fail(const char* className, const char* message);
template <class E>
[[noreturn]] inline void Raise(const String& message) {
    Fail(E::kClassName, message.c_str());
}
// The streams that Fail closes before the handler runs.
void TrackOpenFile(TFileStream* file);
void UntrackOpenFile(TFileStream* file);
#endif

}  // namespace rtl

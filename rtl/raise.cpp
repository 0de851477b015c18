#include "raise.h"

#include <cstdlib>
#include <new>

#include "stream.h"
#include "system.h"

namespace rtl {

#if __cpp_exceptions

void RaiseOutOfMemory() { throw std::bad_alloc(); }

bool RunGuarded(void (*body)(void*), FailureHandler handler, void* context) {
    try {
        body(context);
        return true;
    } catch (const Exception& e) {
        handler(context, e.ClassName(), e.Message().c_str());
    } catch (const std::bad_alloc&) {
        handler(context, kOutOfMemoryClass, kOutOfMemoryMessage);
    }
    return false;
}

#else

namespace {

FailureHandler activeHandler = nullptr;
void* activeContext = nullptr;
TFileStream* openFiles = nullptr;  // newest first

}  // namespace

void TrackOpenFile(TFileStream* file) {
    file->nextOpen_ = openFiles;
    openFiles = file;
}

void UntrackOpenFile(TFileStream* file) {
    for (TFileStream** link = &openFiles; *link; link = &(*link)->nextOpen_) {
        if (*link == file) {
            *link = file->nextOpen_;
            return;
        }
    }
}

void Fail(const char* className, const char* message) {
    while (openFiles) openFiles->Close();  // Close untracks it
    // A failure inside the handler (no memory left for the report) ends the
    // run at once instead of calling it again.
    FailureHandler handler = activeHandler;
    activeHandler = nullptr;
    if (handler) handler(activeContext, className, message);
    ExitProgram(1);
}

void RaiseOutOfMemory() { Fail(kOutOfMemoryClass, kOutOfMemoryMessage); }

bool RunGuarded(void (*body)(void*), FailureHandler handler, void* context) {
    // A nested run hands the failures back to the outer one when it returns.
    FailureHandler outerHandler = activeHandler;
    void* outerContext = activeContext;
    activeHandler = handler;
    activeContext = context;
    body(context);
    activeHandler = outerHandler;
    activeContext = outerContext;
    return true;
}

#endif

}  // namespace rtl

#if !__cpp_exceptions
// The runtime's allocation operators throw std::bad_alloc, which would link
// the whole exception runtime; these end the run through Fail instead.
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) rtl::RaiseOutOfMemory();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// An array new whose size overflows lands here.
extern "C" [[noreturn]] void __cxa_throw_bad_array_new_length() { rtl::RaiseOutOfMemory(); }
#endif

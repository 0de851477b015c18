// Built as the launchers are (no C++ exceptions), this program ends through
// the one failure path with a file of its own open, so that the test sees
// what the launchers rely on: the handler gets the class and message, every
// file this run opened is closed before it runs, and the exit code is 1.
// A run nested inside the guarded one hands failures back when it returns.
//   failure_path_probe FILE raise|new|array|nested
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rtl/heap_array.h"
#include "rtl/raise.h"
#include "rtl/stream.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

struct Probe {
    const char* file;
    const char* how;
    int descriptorsBefore;
};

void InnerBody(void*) {}
void InnerHandler(void*, const char*, const char*) { std::puts("inner handler"); }

void Body(void* context) {
    auto& probe = *static_cast<Probe*>(context);
    probe.descriptorsBefore = OpenDescriptors();
    rtl::TFileStream file(probe.file, rtl::FileMode::Create);
    if (std::strcmp(probe.how, "nested") == 0) rtl::RunGuarded(InnerBody, InnerHandler, nullptr);
    if (std::strcmp(probe.how, "raise") == 0 || std::strcmp(probe.how, "nested") == 0)
        rtl::Raise<rtl::EReadError>("Stream read error");
    if (std::strcmp(probe.how, "new") == 0) ::operator delete(::operator new(SIZE_MAX / 2));
    if (std::strcmp(probe.how, "array") == 0) {
        uint8_t* array = nullptr;
        rtl::AllocateArray(array, SIZE_MAX / 2);
        rtl::FreeArray(array);
    }
}

void OnFailure(void* context, const char* className, const char* message) {
    auto& probe = *static_cast<Probe*>(context);
    std::printf("%s: %s; files left open: %d\n", className, message, OpenDescriptors() - probe.descriptorsBefore);
    std::fflush(stdout);
}

}  // namespace

// The allocation failures are the point here; AddressSanitizer would end the
// process on them instead of letting malloc return null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Probe probe{argv[1], argv[2], 0};
    rtl::RunGuarded(Body, OnFailure, &probe);
    std::puts("returned");
    return 0;
}

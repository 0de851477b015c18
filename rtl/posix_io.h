// Whole transfers on POSIX file descriptors: read and write return early
// when a signal arrives or a pipe has less room, and every caller wants the
// rest moved too.
#pragma once

#include <cstdint>

namespace rtl {

// Move up to count bytes, going on after interrupted and partial transfers.
// Return the bytes moved: fewer than count only at the end of the file or on
// an error, which errno then tells.
int32_t ReadFully(int fd, void* buffer, int32_t count);
int32_t WriteFully(int fd, const void* buffer, int32_t count);

}  // namespace rtl

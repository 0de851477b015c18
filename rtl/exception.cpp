#include "exception.h"

namespace rtl {

void RaiseOpenError(const char* fileName) {
    throw EFOpenError(String("Cannot open file ") + fileName);
}

void RaiseCreateError(const char* fileName) {
    throw EFCreateError(String("Cannot create file ") + fileName);
}

void RaiseReadError() { throw EReadError("Stream read error"); }

void RaiseWriteError() { throw EWriteError("Stream write error"); }

}  // namespace rtl

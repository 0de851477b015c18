/*
 * Raisers for the stream errors. Each builds its runtime message, adds the file name for open and
 * create failures, and throws it through Raise.
 */
#include "exception.h"

#include "raise.h"

namespace rtl {

void RaiseOpenError(const char* fileName) {
    Raise<EFOpenError>(String("Cannot open file ") + fileName);
}

void RaiseCreateError(const char* fileName) {
    Raise<EFCreateError>(String("Cannot create file ") + fileName);
}

void RaiseReadError() { Raise<EReadError>("Stream read error"); }

void RaiseWriteError() { Raise<EWriteError>("Stream write error"); }

}  // namespace rtl

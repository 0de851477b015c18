// A many-file payload for the size comparison: Windows DLLs, as a Setup of
// a real program carries them.
#pragma once

#include <string>
#include <vector>

#include "corpus.h"

namespace zrbench {

struct PayloadFile {
    std::string name;
    Bytes data;
};

struct Payload {
    std::string name;
    std::string description;
    std::vector<PayloadFile> files;  // empty when the source is missing
    std::string missing;
};

// Wine's 64-bit PE DLLs (/usr/lib/x86_64-linux-gnu/wine/x86_64-windows) of
// 16 KiB to 2 MiB, whole, in sorted path order until 24 MiB are taken.
Payload LoadWineDllPayload();
// A corpus as a payload of one file.
Payload SingleFilePayload(const Corpus& corpus);

}  // namespace zrbench

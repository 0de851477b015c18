// The LZH work storage: process-wide, like the codec channel, and present
// only while a run of the decoder or encoder lasts.
#include <cstring>

#include "lzh/lzh_internal.h"
#include "rtl/heap_array.h"

namespace instcompress::lzh {

uint16_t* ModelFreq = nullptr;
int16_t* ModelChild = nullptr;
int16_t* ModelParent = nullptr;
uint8_t* LZHRing = nullptr;
int16_t* LZHLeft = nullptr;
int16_t* LZHRight = nullptr;
int16_t* LZHParent = nullptr;
uint8_t* LZHShared = nullptr;

uint16_t LZHInBits = 0;
uint8_t LZHInBitCount = 0;
uint16_t LZHOutBits = 0;
uint8_t LZHOutBitCount = 0;
uint16_t LZHMatchLen = 0;
uint16_t LZHMatchPos = 0;

using rtl::AllocateArray;
using rtl::FreeArray;

void LZHAllocateModelStorage() {
    AllocateArray(ModelFreq, kNodeCount + 1);
    AllocateArray(ModelChild, kNodeCount + 1);
    AllocateArray(ModelParent, kLeafBase + kSymbolCount + 1);
    AllocateArray(LZHRing, kRingStorageSize);
}

void LZHAllocateMatchStorage() {
    AllocateArray(LZHLeft, kRingSize + 1);
    AllocateArray(LZHRight, kRootBase + kRootCount + 1);
    AllocateArray(LZHParent, kRingSize + 2);
    AllocateArray(LZHShared, kRingSize + 2);
}

void LZHFreeStorage() {
    FreeArray(ModelFreq);
    FreeArray(ModelChild);
    FreeArray(ModelParent);
    FreeArray(LZHRing);
    FreeArray(LZHLeft);
    FreeArray(LZHRight);
    FreeArray(LZHParent);
    FreeArray(LZHShared);
}

void LZHClearRing() { std::memset(LZHRing, ' ', kRingStorageSize); }

}  // namespace instcompress::lzh

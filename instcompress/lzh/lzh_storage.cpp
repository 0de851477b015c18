// The LZH work storage: per thread, like the codec channel (codec_storage.h),
// and present only while a run of the decoder or encoder lasts.
#include <cstring>

#include "lzh/lzh_internal.h"
#include "rtl/heap_array.h"

namespace instcompress::lzh {

ZR_CODEC_STORAGE uint16_t* ModelFreq = nullptr;
ZR_CODEC_STORAGE int16_t* ModelChild = nullptr;
ZR_CODEC_STORAGE int16_t* ModelParent = nullptr;
ZR_CODEC_STORAGE uint8_t* LZHRing = nullptr;
ZR_CODEC_STORAGE int16_t* LZHLeft = nullptr;
ZR_CODEC_STORAGE int16_t* LZHRight = nullptr;
ZR_CODEC_STORAGE int16_t* LZHParent = nullptr;
ZR_CODEC_STORAGE uint8_t* LZHShared = nullptr;
ZR_CODEC_STORAGE LZHTopEntry* LZHTopTable = nullptr;
ZR_CODEC_STORAGE uint16_t* LZHTopPlace = nullptr;
ZR_CODEC_STORAGE bool LZHTopStale = true;

ZR_CODEC_STORAGE uint16_t LZHInBits = 0;
ZR_CODEC_STORAGE uint8_t LZHInBitCount = 0;
ZR_CODEC_STORAGE uint16_t LZHOutBits = 0;
ZR_CODEC_STORAGE uint8_t LZHOutBitCount = 0;
ZR_CODEC_STORAGE uint16_t LZHMatchLen = 0;
ZR_CODEC_STORAGE uint16_t LZHMatchPos = 0;

using rtl::AllocateArray;
using rtl::FreeArray;

void LZHAllocateModelStorage() {
    AllocateArray(ModelFreq, kNodeCount + 1 + kFreqPadding);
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

void LZHAllocateTopStorage() {
    AllocateArray(LZHTopTable, size_t{1} << kTopBits);
    AllocateArray(LZHTopPlace, kNodeCount);
    // No node is in the table until it is first built.
    std::memset(LZHTopPlace, 0, sizeof LZHTopPlace[0] * kNodeCount);
    LZHTopStale = true;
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
    FreeArray(LZHTopTable);
    FreeArray(LZHTopPlace);
}

void LZHClearRing() { std::memset(LZHRing, ' ', kRingStorageSize); }

}  // namespace instcompress::lzh

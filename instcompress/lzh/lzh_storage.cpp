// The LZH work storage: process-wide, like the codec channel, and present
// only while a run of the decoder or encoder lasts.
#include <cstring>

#include "lzh/lzh_internal.h"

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

namespace {

template <class T>
void Allocate(T*& array, int entries) {
    array = new T[entries];
}

template <class T>
void Release(T*& array) {
    delete[] array;
    array = nullptr;
}

}  // namespace

void LZHAllocateModelStorage() {
    Allocate(ModelFreq, kNodeCount + 1);
    Allocate(ModelChild, kNodeCount + 1);
    Allocate(ModelParent, kLeafBase + kSymbolCount + 1);
    Allocate(LZHRing, kRingStorageSize);
}

void LZHAllocateMatchStorage() {
    Allocate(LZHLeft, kRingSize + 1);
    Allocate(LZHRight, kRootBase + kRootCount + 1);
    Allocate(LZHParent, kRingSize + 2);
    Allocate(LZHShared, kRingSize + 2);
}

void LZHFreeStorage() {
    Release(ModelFreq);
    Release(ModelChild);
    Release(ModelParent);
    Release(LZHRing);
    Release(LZHLeft);
    Release(LZHRight);
    Release(LZHParent);
    Release(LZHShared);
}

void LZHClearRing() { std::memset(LZHRing, ' ', kRingStorageSize); }

}  // namespace instcompress::lzh

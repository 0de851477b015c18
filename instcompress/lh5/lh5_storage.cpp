#include "lh5/lh5_storage.h"

#include "rtl/heap_array.h"

namespace instcompress {

uint8_t* LH5Window = nullptr;
uint16_t* TreeLeft = nullptr;
uint16_t* TreeRight = nullptr;
uint16_t* SmallTable = nullptr;
uint8_t* CharLenLengths = nullptr;
uint16_t* CharLenTable = nullptr;
uint8_t* BlockBuffer = nullptr;
uint16_t* CharLenFreq = nullptr;
uint16_t* CharLenCodes = nullptr;
uint16_t* SmallCodes = nullptr;

uint8_t SmallLengths[LH5SmallSlots + 1];
uint16_t PosFreq[kPosFreqEntries];
uint16_t LenCodeFreq[kLenCodeFreqEntries];

uint16_t PeekWord = 0;
uint8_t BitByte = 0;
uint8_t BitByteCount = 0;
uint16_t BlockRemaining = 0;

using rtl::AllocateArray;
using rtl::FreeArray;

void LH5AllocStorage(bool compress) {
    AllocateArray(TreeLeft, kTreeEntries);
    AllocateArray(TreeRight, kTreeEntries);
    AllocateArray(SmallTable, kSmallTableEntries);
    AllocateArray(CharLenLengths, kCharLenLengthEntries);
    if (compress) {
        AllocateArray(LH5Window, kLH5WindowEntries);
        AllocateArray(BlockBuffer, kBlockBufferEntries);
        AllocateArray(CharLenFreq, kCharLenFreqEntries);
        AllocateArray(CharLenCodes, kCharLenCodeEntries);
        AllocateArray(SmallCodes, kSmallCodeEntries);
        BitByteCount = 8;
    } else {
        AllocateArray(CharLenTable, kCharLenTableEntries);
        BitByteCount = 0;
    }
    BitByte = 0;
    PeekWord = 0;
    BlockRemaining = 0;
}

void LH5FreeStorage() {
    FreeArray(LH5Window);
    FreeArray(TreeLeft);
    FreeArray(TreeRight);
    FreeArray(SmallTable);
    FreeArray(CharLenLengths);
    FreeArray(CharLenTable);
    FreeArray(BlockBuffer);
    FreeArray(CharLenFreq);
    FreeArray(CharLenCodes);
    FreeArray(SmallCodes);
}

}  // namespace instcompress

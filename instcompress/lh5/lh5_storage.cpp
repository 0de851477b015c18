/*
 * Defines the per-thread LH5 work storage and allocates the set of arrays that one direction
 * needs. Both directions allocate the trees, the small table and the char/length lengths.
 * Compression adds the window, the block buffer, the frequency and code arrays, and resets the
 * partial output byte. Expansion adds only the char/length decode table. LH5FreeStorage is called
 * for every pointer whatever the direction, so one call undoes either allocation.
 */
#include "lh5/lh5_storage.h"

#include "rtl/heap_array.h"

namespace instcompress::lh5 {

ZR_CODEC_STORAGE uint8_t* LH5Window = nullptr;
ZR_CODEC_STORAGE uint16_t* TreeLeft = nullptr;
ZR_CODEC_STORAGE uint16_t* TreeRight = nullptr;
ZR_CODEC_STORAGE uint16_t* SmallTable = nullptr;
ZR_CODEC_STORAGE uint8_t* CharLenLengths = nullptr;
ZR_CODEC_STORAGE uint16_t* CharLenTable = nullptr;
ZR_CODEC_STORAGE uint8_t* BlockBuffer = nullptr;
ZR_CODEC_STORAGE uint16_t* CharLenFreq = nullptr;
ZR_CODEC_STORAGE uint16_t* CharLenCodes = nullptr;
ZR_CODEC_STORAGE uint16_t* SmallCodes = nullptr;

// These fixed arrays live with the thread and are never allocated or freed here.
ZR_CODEC_STORAGE uint8_t SmallLengths[LH5SmallSlots + 1];
ZR_CODEC_STORAGE uint16_t PosFreq[kPosFreqEntries];
ZR_CODEC_STORAGE uint16_t LenCodeFreq[kLenCodeFreqEntries];

ZR_CODEC_STORAGE uint8_t PartialOutByte = 0;
// 8 free bit positions means the output byte holds nothing yet.
ZR_CODEC_STORAGE uint8_t PartialOutFreeBits = 8;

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
        // Each compression starts with an empty output byte, so no bits from an earlier run leak
        // into it.
        PartialOutByte = 0;
        PartialOutFreeBits = 8;
    } else {
        AllocateArray(CharLenTable, kCharLenTableEntries);
    }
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

}  // namespace instcompress::lh5

#include "lh5/lh5_storage.h"

namespace instcompress {

uint8_t* LH5Window = nullptr;
uint16_t* TreeLeft = nullptr;
uint16_t* TreeRight = nullptr;
uint16_t* SmallTable = nullptr;
uint8_t* CharLenLengths = nullptr;
uint16_t* CharLenTable = nullptr;
uint8_t* NodeDepth = nullptr;
uint8_t* NodeChildCount = nullptr;
uint16_t* NodePosition = nullptr;
uint16_t* NodeParent = nullptr;
uint16_t* HashPrev = nullptr;
uint16_t* HashNext = nullptr;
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

namespace {

// Default-initialised: the contents stay undefined, as nobody reads an entry
// before writing it.
template <typename T>
void Allocate(T*& array, uint32_t entries) {
    array = new T[entries];
}

template <typename T>
void Release(T*& array) {
    delete[] array;
    array = nullptr;
}

}  // namespace

void LH5AllocStorage(bool compress) {
    Allocate(LH5Window, kLH5WindowEntries);
    Allocate(TreeLeft, kTreeEntries);
    Allocate(TreeRight, kTreeEntries);
    Allocate(SmallTable, kSmallTableEntries);
    Allocate(CharLenLengths, kCharLenLengthEntries);
    if (compress) {
        Allocate(NodeDepth, kNodeEntries);
        Allocate(NodeChildCount, kNodeEntries);
        Allocate(NodePosition, kNodeEntries);
        Allocate(NodeParent, kNodeParentEntries);
        Allocate(HashPrev, kNodeParentEntries);
        Allocate(HashNext, kHashNextEntries);
        Allocate(BlockBuffer, kBlockBufferEntries);
        Allocate(CharLenFreq, kCharLenFreqEntries);
        Allocate(CharLenCodes, kCharLenCodeEntries);
        Allocate(SmallCodes, kSmallCodeEntries);
        BitByteCount = 8;
    } else {
        Allocate(CharLenTable, kCharLenTableEntries);
        BitByteCount = 0;
    }
    BitByte = 0;
    PeekWord = 0;
    BlockRemaining = 0;
}

void LH5FreeStorage() {
    Release(LH5Window);
    Release(TreeLeft);
    Release(TreeRight);
    Release(SmallTable);
    Release(CharLenLengths);
    Release(CharLenTable);
    Release(NodeDepth);
    Release(NodeChildCount);
    Release(NodePosition);
    Release(NodeParent);
    Release(HashPrev);
    Release(HashNext);
    Release(BlockBuffer);
    Release(CharLenFreq);
    Release(CharLenCodes);
    Release(SmallCodes);
}

LH5StorageGuard::LH5StorageGuard(bool compress) {
    try {
        LH5AllocStorage(compress);
    } catch (...) {
        LH5FreeStorage();
        throw;
    }
}

}  // namespace instcompress

// LH5 constants and the per-thread work storage (codec_storage.h) that the
// decoder and the encoder share. The arrays exist only while one LH5 operation runs; their
// pointers are null otherwise. Each array has one entry more than its users
// index, so a stray index one past the end stays inside it.
//
// Naming: the names the format's description gives (LH5WindowSize,
// CharLenTableBits, TreeLeft, ...) keep its spelling, so that the two read
// side by side; constants of our own are k-prefixed.
#pragma once

#include <cstdint>

#include "codec_storage.h"

namespace instcompress::lh5 {

constexpr uint16_t LH5WindowSize = 8192;  // ring window; positions masked with 0x1FFF
constexpr uint16_t LH5MinMatch = 3;
constexpr uint16_t LH5MaxMatch = 256;
constexpr uint16_t LH5CharLenSymbols = 510;  // 0..255 literals, 256..509 lengths 3..256
constexpr uint16_t LH5PosSymbols = 14;       // position slots 0..13
constexpr uint16_t LH5LenCodeSymbols = 19;   // pre-tree alphabet
constexpr uint16_t LH5MaxCodeLength = 16;
constexpr uint16_t CharLenTableBits = 12;
constexpr uint16_t SmallTableBits = 8;
constexpr uint16_t LH5SmallSlots = 128;  // highest index of SmallLengths and SmallCodes

// Block header fields: the block size, then each tree's count (a count of 0
// is followed by the single symbol in as many bits).
constexpr uint8_t kBlockSizeWidth = 16;
constexpr uint8_t kPreTreeCountWidth = 5;
constexpr uint8_t kCharLenCountWidth = 9;
constexpr uint8_t kPositionCountWidth = 4;
// The pre-tree's lengths carry a 2-bit count of zero lengths after the
// third; the position tree's carry none.
constexpr int16_t kPreTreeZeroRunAfter = 3;
constexpr int16_t kNoZeroRunField = -1;
constexpr uint8_t kZeroRunFieldWidth = 2;
// Pre-tree symbols for the char/length lengths: one zero length, a short or
// a long run of zero lengths with its extra bits, and length k as k + 2.
constexpr uint16_t kOneZero = 0;
constexpr uint16_t kShortZeroRun = 1;
constexpr uint8_t kShortZeroRunBits = 4;
constexpr uint16_t kShortZeroRunMin = 3;  // 3..18 zeros
constexpr uint16_t kLongZeroRun = 2;
constexpr uint8_t kLongZeroRunBits = 9;
constexpr uint16_t kLongZeroRunMin = 20;  // 20..531 zeros
constexpr uint16_t kLengthSymbolBias = 2;

// Element counts of the work storage arrays.
constexpr uint32_t kLH5WindowEntries = 0x4101;  // 2 * 8192 + 256 + 1
constexpr uint32_t kTreeEntries = 1020;         // nodes stay below 2 * 510 - 1
constexpr uint32_t kSmallTableEntries = (1u << SmallTableBits) + 1;
constexpr uint32_t kCharLenLengthEntries = LH5CharLenSymbols + 1;
constexpr uint32_t kCharLenTableEntries = (1u << CharLenTableBits) + 1;
constexpr uint32_t kBlockBufferEntries = 16385;
constexpr uint32_t kCharLenFreqEntries = 1020;
constexpr uint32_t kCharLenCodeEntries = LH5CharLenSymbols + 1;
constexpr uint32_t kSmallCodeEntries = LH5SmallSlots + 1;
constexpr uint32_t kPosFreqEntries = 2 * LH5PosSymbols;
constexpr uint32_t kLenCodeFreqEntries = 2 * LH5LenCodeSymbols;

// Both directions.
extern ZR_CODEC_STORAGE uint16_t* TreeLeft;
extern ZR_CODEC_STORAGE uint16_t* TreeRight;
extern ZR_CODEC_STORAGE uint16_t* SmallTable;
extern ZR_CODEC_STORAGE uint8_t* CharLenLengths;
// Expand only.
extern ZR_CODEC_STORAGE uint16_t* CharLenTable;
// Compress only (the match finder keeps its tree in storage of its own;
// an expansion's window is the channel's output buffer).
extern ZR_CODEC_STORAGE uint8_t* LH5Window;
extern ZR_CODEC_STORAGE uint8_t* BlockBuffer;
extern ZR_CODEC_STORAGE uint16_t* CharLenFreq;
extern ZR_CODEC_STORAGE uint16_t* CharLenCodes;
extern ZR_CODEC_STORAGE uint16_t* SmallCodes;

// Arrays that live as long as their thread; every operation writes them
// before reading them.
extern ZR_CODEC_STORAGE uint8_t SmallLengths[LH5SmallSlots + 1];
extern ZR_CODEC_STORAGE uint16_t PosFreq[kPosFreqEntries];
extern ZR_CODEC_STORAGE uint16_t LenCodeFreq[kLenCodeFreqEntries];

// The encoder's output byte being filled from bit 7 down, and how many of
// its bit positions are still free (8 = empty). The decoder keeps its bit
// input in locals of its own.
extern ZR_CODEC_STORAGE uint8_t PartialOutByte;
extern ZR_CODEC_STORAGE uint8_t PartialOutFreeBits;

// Allocates the arrays one direction needs (contents undefined) and, for
// the encoder, empties the output byte. On failure the arrays already
// allocated stay allocated: LH5FreeStorage releases them.
void LH5AllocStorage(bool compress);
// Frees every allocated array and nulls its pointer; safe at any time.
void LH5FreeStorage();

}  // namespace instcompress::lh5

// The LH5 format's alphabets and code length limit, shared by the reference
// decoder and encoder.
#pragma once

namespace zrref {

constexpr int kCharLenSymbols = 510;  // 256 literals and lengths 3 to 256
constexpr int kPositionSymbols = 14;
constexpr int kPreTreeSymbols = 19;
constexpr int kMaxCodeLength = 16;

}  // namespace zrref

// Method "RLE": bytes with one escape byte for runs; expansion only.
#pragma once

#include <cstdint>

namespace instcompress {

constexpr uint8_t RLEEscape = 148;

void RLEExpand();

}  // namespace instcompress

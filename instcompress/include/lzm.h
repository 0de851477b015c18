// The LZM method: entries coded with LZMA, stored as custom entries (method
// 3) of an archive whose header names the method "LZM". The component knows
// such entries only through its custom-method events; RegisterLZM sets them.
#pragma once

#include <cstdint>
#include <string_view>

#include "instcompress.h"

namespace instcompress {

constexpr char kLZMMethodID[] = "LZM";

// How hard the packer works; every level reads with the same code. The
// dictionary is the level's, or less for a smaller entry.
enum class TLZMLevel : uint8_t { Fast, Normal, Max, Ultra };
constexpr TLZMLevel kLZMDefaultLevel = TLZMLevel::Normal;

struct TLZMLevelInfo {
    const char* Name;          // as zrpack's --level takes it
    uint32_t DictionarySize;   // bytes
};
const TLZMLevelInfo& LZMLevelInfo(TLZMLevel level);
// The level called name (ASCII case ignored); false when there is none.
bool ParseLZMLevel(std::string_view name, TLZMLevel& level);

// Makes engine read and write LZM archives: its OnRecognize accepts the ID
// "LZM", its OnExpand expands LZM entries and its OnCompress packs them at
// the given level (TArchiveWriter uses it for kMethodCustom entries). The
// handlers live in a component that engine owns; they replace any handlers
// set before. Expanding takes the entry's dictionary (at most that of the
// entry's level, never more than the entry's size) plus about 24 KiB.
void RegisterLZM(TZRInstCompress& engine, TLZMLevel level = kLZMDefaultLevel);

}  // namespace instcompress

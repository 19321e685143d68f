// Physical mapping: RomMap/RomUnmap of the ATI path (128 KiB windows) and the mapping of a
// caller's chosen size that the NVIDIA path uses.
#pragma once

#include <cstdint>

#include "platform/window_view.h"

namespace vorlex {

struct Run;

inline constexpr std::uint32_t kRomMapSize = 0x20000;

// Maps 128 KiB at physical address addr; a null view when the mapping is refused.
ByteView RomMap(Run& run, std::uint32_t addr);
// Releases a window made by RomMap; 1 on success, 0 on failure.
int RomUnmap(Run& run, Window* rom);
inline int RomUnmap(Run& run, ByteView rom) { return RomUnmap(run, rom.window()); }
inline int RomUnmap(Run& run, RegView reg) { return RomUnmap(run, reg.window()); }

// Maps size bytes at physical address addr; prints "mapping physical address failed\n"
// and gives null when refused.
Window* mmap(Run& run, std::uint32_t addr, std::uint32_t size);

}  // namespace vorlex

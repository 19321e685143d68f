// Physical mapping: RomMap/RomUnmap of the ATI path (128 KiB windows) and the mapping of a
// caller's chosen size that the NVIDIA path uses.
#pragma once

#include <cstdint>

#include "platform/window_view.h"

namespace vorlex {

struct Host;

inline constexpr std::uint32_t kRomMapSize = 0x20000;

// Maps 128 KiB at physical address addr; a null view when the mapping is refused.
ByteView RomMap(Host& host, std::uint32_t addr);
// Releases a window made by RomMap; 1 on success, 0 on failure.
int RomUnmap(Host& host, Window* rom);
inline int RomUnmap(Host& host, ByteView rom) { return RomUnmap(host, rom.window()); }
inline int RomUnmap(Host& host, RegView reg) { return RomUnmap(host, reg.window()); }

// Maps size bytes at physical address addr; prints "mapping physical address failed\n"
// and gives null when refused.
Window* mmap(Host& host, std::uint32_t addr, std::uint32_t size);

}  // namespace vorlex

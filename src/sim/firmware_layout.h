// Where firmware puts the windows of the cards whose addresses the machine file does not
// give: each card a memory slot and an I/O slot of its own, chosen in file order, so that no
// window meets another card's or one the machine file assigns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/machine_config.h"

namespace vorlex::sim {

// The slots one card's default windows are placed in. A card that finds no room left has
// none: as firmware that runs out of address space does, it leaves those windows unassigned
// (0).
struct CardPlacement {
    std::optional<std::uint32_t> memoryBase;
    std::optional<std::uint16_t> ioBase;
};

struct FirmwareLayout {
    std::vector<CardPlacement> cards;  // one per card, in file order
};

// Memory slots are 256 MiB: the first four cards get 0xC0000000, 0xD0000000, 0xE0000000 and
// 0xF0000000 (as they always have), later ones the slots below 0xC0000000 downwards, leaving
// out 0x80000000 (where the program moves an ATI frame buffer) and the first slot (RAM). I/O
// slots are 256 ports from 0xC000. A card takes the first slot no earlier card took in which
// its default windows meet no window the machine file assigns (fourteen memory slots, 64 I/O
// slots).
FirmwareLayout firmwareLayout(const MachineConfig& config);

}  // namespace vorlex::sim

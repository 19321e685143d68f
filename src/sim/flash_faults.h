// The faults a machine file may give a flash part, parsed once when the part is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::sim {

struct PartFaults {
    bool eraseHangs = false;   // a chip erase starts and never completes
    bool busyForever = false;  // a serial part is busy from power-up and never leaves it
    bool lateId = false;       // a serial part ignores 0xAB and answers 0x90 one bit late
    std::vector<std::uint32_t> stuckBytes;   // offsets whose byte never changes
    std::vector<std::uint32_t> flakyPages;   // offsets whose page reads back wrong once
};

// Faults the parts do not know (those of the cards) are left to the cards.
PartFaults parsePartFaults(const std::vector<std::string>& faults);

}  // namespace vorlex::sim

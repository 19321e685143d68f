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
    // The part shows itself ready while its work still runs (and it still ignores commands
    // until it is done): a byte-program part's toggle bit stops at once after a chip erase
    // begins, a page EEPROM's reads give the loaded bytes during its write cycle, a serial
    // part's status never shows busy (the SST45LF010's streamed status is not changed).
    bool earlyReady = false;
    // The part's write protection never takes: the write-protect pin of a byte-program part,
    // the software data protection of a page EEPROM and the block-protection bits of a
    // serial part have no effect, "locked" included, so the part takes every write.
    bool lockIgnored = false;
    std::vector<std::uint32_t> stuckBytes;   // offsets whose byte never changes
    std::vector<std::uint32_t> badBytes;     // offsets programmed with their lowest bit inverted
    std::vector<std::uint32_t> flakyPages;   // offsets whose page reads back wrong once
    // Offsets whose cell does not hold its charge: a byte programmed there reads right for a
    // while (kFadeAfterUs), then erased.
    std::vector<std::uint32_t> fadingBytes;
};

// Faults the parts do not know (those of the cards) are left to the cards.
PartFaults parsePartFaults(const std::vector<std::string>& faults);

}  // namespace vorlex::sim

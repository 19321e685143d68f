// The longest times the parts' datasheets allow for their operations, in microseconds; 0
// where the datasheet gives no maximum (a wait then runs to the time-out of the default
// algorithm).
#pragma once

#include <cstdint>

#include "nv/eeprom.h"

namespace vorlex {

struct EepromLimits {
    std::uint32_t byteProgramUs = 0;  // one byte (parallel byte program, serial byte program)
    std::uint32_t pageWriteUs = 0;    // one 128-byte page, from its last byte loaded
    std::uint32_t chipEraseUs = 0;
    std::uint32_t statusWriteUs = 0;  // serial parts: write of the status register
};

EepromLimits eepromLimits(TX_EEPROM_ID flash_type);

// The limit for a chip erase confirmed after the default algorithm's fixed wait, where the
// datasheet gives none: the 10 s the program allows a parallel chip erase elsewhere.
inline constexpr std::uint32_t kChipEraseFallbackUs = 10'000'000;

}  // namespace vorlex

// The longest times the datasheets of the ATI boards' flash parts allow for their
// operations, in microseconds, and the bound of a wait in the fast mode: the datasheet
// maximum, never more than the default algorithm's own time-out (which is the bound where
// the datasheet gives no maximum).
#pragma once

#include <cstdint>

#include "app/flashrom.h"

namespace vorlex {

struct FlashLimits {
    std::uint32_t byteProgramUs = 0;  // one byte
    std::uint32_t pageWriteUs = 0;    // one page, from its last byte loaded
    std::uint32_t chipEraseUs = 0;
};

// A parallel part by its JEDEC identifier (device code << 8 | maker code); 0 where the
// datasheet gives no maximum.
FlashLimits parallelFlashLimits(WORD id);
// The SST25VF512, the one serial part the SST write routine serves.
FlashLimits sst25vf512Limits();

// A time of the 91-per-second clock in microseconds.
constexpr std::uint32_t clockUnitsToUs(DWORD units) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(units) * 1'000'000 / 91);
}

// The datasheet maximum, or the time-out where there is none or it is longer.
constexpr std::uint32_t fastBound(std::uint32_t datasheetMaxUs, std::uint32_t timeoutUs) {
    return datasheetMaxUs != 0 && datasheetMaxUs < timeoutUs ? datasheetMaxUs : timeoutUs;
}

}  // namespace vorlex

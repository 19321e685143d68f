// The built-in table of NVIDIA graphics chips: the device ids the program searches for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlex {

inline constexpr std::size_t kChipNameLength = 32;

// One chip. A name that fills all 32 characters has no terminator inside the field; it is
// printed through chipName, which ends it after at most kChipNameLength characters.
struct TX_PCIDEVINFO {
    std::uint32_t vendID;
    std::uint32_t devID;
    std::int32_t OK;  // 1: supported, searched for and listed; 0: known, never searched for
    char name[kChipNameLength];
};

inline constexpr std::size_t kDeviceTableRows = 405;
inline constexpr std::uint32_t kNvidiaVendorId = 0x10DE;

extern const std::array<TX_PCIDEVINFO, kDeviceTableRows> device;

// The chip's name as a terminated text: up to its terminator, or all 32 characters.
inline std::string chipName(const TX_PCIDEVINFO& chip) {
    std::size_t n = 0;
    while (n < kChipNameLength && chip.name[n] != '\0') ++n;
    return std::string(chip.name, n);
}

}  // namespace vorlex

// The JEDEC command bytes and unlock addresses the parallel parts decode.
#pragma once

#include <cstdint>

namespace vorlex::sim::jedec {

inline constexpr std::uint32_t kUnlockAddress1 = 0x5555;
inline constexpr std::uint32_t kUnlockAddress2 = 0x2AAA;
inline constexpr std::uint8_t kUnlockData1 = 0xAA;
inline constexpr std::uint8_t kUnlockData2 = 0x55;

inline constexpr std::uint8_t SOFTWARE_ID_ENTRY = 0x90;
inline constexpr std::uint8_t SOFTWARE_ID_ENTRY_60 = 0x60;  // after the six-cycle prefix
inline constexpr std::uint8_t SOFTWARE_ID_EXIT = 0xF0;      // also the read/reset command
inline constexpr std::uint8_t BYTE_PROGRAM = 0xA0;          // page EEPROM: SDP enable + page
inline constexpr std::uint8_t ERASE_SETUP = 0x80;           // first half of a six-cycle command
inline constexpr std::uint8_t CHIP_ERASE = 0x10;
inline constexpr std::uint8_t SDP_DISABLE = 0x20;

// Software-ID mode: address 0 reads the maker, address 1 the device. The part decodes
// A7..A0 for these reads; other addresses read 0.
inline constexpr std::uint32_t kIdAddressBits = 0xFF;
inline constexpr std::uint32_t kMakerAddress = 0x00;
inline constexpr std::uint32_t kDeviceAddress = 0x01;

inline std::uint8_t idModeRead(std::uint32_t address, std::uint8_t maker, std::uint8_t device) {
    switch (address & kIdAddressBits) {
    case kMakerAddress: return maker;
    case kDeviceAddress: return device;
    default: return 0;
    }
}

}  // namespace vorlex::sim::jedec

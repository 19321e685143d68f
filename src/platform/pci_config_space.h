// Names of the PCI configuration space the program and its platforms read: the type-0
// header fields, the capability list, and the vendors whose display controllers the program
// drives.
#pragma once

#include <cstdint>

namespace vorlex {

inline constexpr std::uint16_t kVendorAti = 0x1002;
inline constexpr std::uint16_t kVendorNvidia = 0x10DE;

inline constexpr std::uint8_t kRegVendorId = 0x00;
inline constexpr std::uint8_t kRegDeviceId = 0x02;
inline constexpr std::uint8_t kRegClassCode = 0x09;  // interface, sub-class, base class
inline constexpr std::uint8_t kRegSubClass = 0x0A;
inline constexpr std::uint8_t kRegBaseClass = 0x0B;
inline constexpr std::uint8_t kRegCapabilitiesPointer = 0x34;

inline constexpr std::uint8_t kBaseClassDisplay = 0x03;

inline constexpr std::uint8_t kCapAgp = 0x02;
inline constexpr std::uint8_t kCapPciExpress = 0x10;
// The 192 bytes after the header hold at most 48 capabilities: a longer walk is a list that
// loops.
inline constexpr int kMaxCapabilities = 48;

}  // namespace vorlex

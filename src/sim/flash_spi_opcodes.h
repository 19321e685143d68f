// SPI instruction bytes of the serial parts.
#pragma once

#include <cstdint>

namespace vorlex::sim::spi {

inline constexpr std::uint8_t WRSR = 0x01;          // write status register
inline constexpr std::uint8_t PAGE_PROGRAM = 0x02;  // SST25VF512: byte program
inline constexpr std::uint8_t READ = 0x03;
inline constexpr std::uint8_t WRDI = 0x04;
inline constexpr std::uint8_t RDSR = 0x05;
inline constexpr std::uint8_t WREN = 0x06;
inline constexpr std::uint8_t RDID_15 = 0x15;       // AT25F: maker, device
inline constexpr std::uint8_t EWSR = 0x50;          // SST25VF512: enable write status
inline constexpr std::uint8_t CHIP_ERASE_60 = 0x60;
inline constexpr std::uint8_t CHIP_ERASE_62 = 0x62;
inline constexpr std::uint8_t CHIP_ERASE_C7 = 0xC7;
inline constexpr std::uint8_t READ_ID_90 = 0x90;    // + 3 address bytes
inline constexpr std::uint8_t RES_AB = 0xAB;        // + 3 dummy bytes: electronic signature
inline constexpr std::uint8_t AAI = 0xAF;           // SST25VF512: auto address increment

// SST45LF010.
inline constexpr std::uint8_t SST45_BYTE_PROGRAM = 0x10;  // + 3 address, datum, 0x00
inline constexpr std::uint8_t SST45_CHIP_ERASE = 0x60;    // + 3 address, 0xD0, one byte
inline constexpr std::uint8_t SST45_ERASE_CONFIRM = 0xD0;
inline constexpr std::uint8_t SST45_PROGRAM_TRAILER = 0x00;
inline constexpr std::uint8_t SST45_STATUS_STREAM = 0x9F;

inline constexpr std::uint32_t kAddressBytes = 3;
inline constexpr std::uint32_t kAddressByteShift = 8;

}  // namespace vorlex::sim::spi

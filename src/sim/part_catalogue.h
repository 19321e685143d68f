// The flash parts the simulator models, by the names machine files use (upper case, as the
// part is marked). One row a part; behaviour lives in one model per family.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlex::sim {

enum class PartFamily {
    ParallelByteProgram,  // JEDEC byte program after chip erase
    ParallelPageWrite,    // 128-byte page write with software data protection
    Serial,               // SPI
};

// The instruction set of a serial part.
enum class SerialDialect {
    None,      // parallel parts
    Standard,  // WREN/RDSR/READ/page program family (AT25F, M25P, PM25LV, ICE25P, SST25VF)
    Sst45,     // SST45LF010's own set: 0x60..0xD0 erase, 0x10 byte program, 0x9F status stream
};

// Address bits a parallel part compares with its unlock addresses.
inline constexpr std::uint32_t kDecodeA14toA0 = 0x7FFF;  // 0x5555 / 0x2AAA
inline constexpr std::uint32_t kDecodeA10toA0 = 0x07FF;  // 0x555 / 0x2AA

struct PartSpec {
    std::string_view name = {};
    PartFamily family = PartFamily::ParallelByteProgram;
    std::uint32_t size = 0;
    std::uint8_t maker = 0;   // JEDEC maker code; serial parts: first identification byte
    std::uint8_t device = 0;  // JEDEC device code; serial parts: second identification byte
    std::optional<int> atiStrap = {};  // ATI ROM strap code by default (serial parts)

    // Parallel parts.
    std::uint32_t commandAddressMask = 0;
    // Bytes one program operation covers: 1 for byte-programmed parts, else the page.
    std::uint32_t pageSize = 1;
    // Program time: pageProgramUs once per operation plus byteProgramUs per byte. For a
    // page EEPROM pageProgramUs is the write cycle.
    std::uint32_t byteProgramUs = 0;
    std::uint32_t pageProgramUs = 0;
    std::uint32_t chipEraseUs = 0;  // 0: the part has no chip erase command
    // Page EEPROM: most time from one byte load to the next, and the idle time after which
    // the write cycle starts (the same on most parts).
    std::uint32_t byteLoadLimitUs = 0;
    std::uint32_t writeStartIdleUs = 0;

    // Serial parts.
    SerialDialect dialect = SerialDialect::None;
    std::uint8_t chipEraseOpcode = 0;
    std::uint32_t statusWriteUs = 0;
    bool answersRdid15 = false;      // 0x15: maker, device
    bool answersRes = false;         // 0xAB + 3 bytes: maker, device, maker, ...
    bool answersReadId90 = false;    // 0x90 + 3 address bytes
    bool idFromAddress = false;      // identification answer starts at address bit 0
    bool statusWriteNeedsEwsr = false;  // 0x50 must come right before 0x01
    bool protectedAtPowerUp = false;    // block-protection bits set at power-up
    bool keepsWriteLatch = false;       // the write latch stays set until WRDI
    bool programReplaces = false;       // page program replaces bytes: no erase needed
    bool autoAddressIncrement = false;  // byte program 0x02 and AAI 0xAF
};

const std::vector<PartSpec>& partCatalogue();
// The row of a part, or null for a name the catalogue does not hold.
const PartSpec* findPart(std::string_view name);

}  // namespace vorlex::sim

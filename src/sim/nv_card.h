// The simulated NVIDIA card: BAR 0 the 32 MiB register window, BAR 1 the frame buffer and
// the expansion ROM base register. The register window holds the PROM window through which
// the chip reaches its EEPROM, the PROM enable register, and the serial control register
// whose bypass mode hands the four lines of a serial part to the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "sim/card.h"
#include "sim/flash_part.h"

namespace vorlex::sim {

inline constexpr std::uint32_t kNvRegisterWindowSize = 0x2000000;  // 32 MiB
inline constexpr std::uint32_t kNvFrameBufferSize = 0x8000000;     // 128 MiB
inline constexpr std::uint32_t kNvRomWindowSize = 0x20000;         // 128 KiB expansion ROM
// Where firmware puts the frame buffer and the ROM inside the card's memory slot (the
// register window at its start, the ROM just above it).
inline constexpr std::uint32_t kNvDefaultFrameBufferOffset = 0x8000000;
inline constexpr std::uint32_t kNvDefaultRomOffset = 0x2000000;

// Registers of the register window (byte offsets).
namespace nvreg {
inline constexpr std::uint32_t kBusControl = 0x000200;
inline constexpr std::uint32_t kPromAccess = 0x00100000;  // bit 20 of kBusControl: the PROM
                                                          // window and serial control work
inline constexpr std::uint32_t kSerialControl = 0x001204;
inline constexpr std::uint32_t kPromEnable = 0x001850;
inline constexpr std::uint32_t kPromDisabled = 0x1;  // 0 enables the PROM pins
inline constexpr std::uint32_t kBootStraps = 0x101000;
inline constexpr std::uint32_t kStrapsSerialRom = 0x60000000;  // bits 29 and 30
inline constexpr std::uint32_t kHostClock = 0x00C040;
inline constexpr std::uint32_t kPromWindow = 0x300000;
inline constexpr std::uint32_t kPromWindowSize = 0x100000;
// Bits of the serial control register.
inline constexpr std::uint32_t kSerialBypass = 0x01;
inline constexpr std::uint32_t kSerialChipSelect = 0x02;  // high: part released
inline constexpr std::uint32_t kSerialClock = 0x04;
inline constexpr std::uint32_t kSerialDataToPart = 0x08;
inline constexpr std::uint32_t kSerialDataFromPart = 0x10;  // read only
}  // namespace nvreg

class NvCard : public SimCard {
public:
    NvCard(Machine& machine, const CardConfig& config, int index);

    unsigned chipErases() const override;
    std::uint64_t bytesProgrammed() const override;
    std::uint64_t lastProgrammedNs() const override;
    const std::vector<std::uint8_t>* partContents() const override;
    std::optional<std::vector<std::uint8_t>> partHeldAtPowerCut() const override;
    std::optional<std::uint32_t> hostClock() const override;

    std::uint32_t memoryRead(int region, std::uint32_t offset, int width) override;
    void memoryWrite(int region, std::uint32_t offset, int width, std::uint32_t value) override;
    bool refusesMapping(std::uint32_t physical, std::uint32_t size) const override;

    // Puts another part on the card's ROM lines (tests use scripted parts).
    void replacePart(std::unique_ptr<FlashPart> part);

private:
    // Register storage: absent registers read 0.
    std::uint32_t stored(std::uint32_t reg) const;
    void store(std::uint32_t reg, std::uint32_t value);
    bool promAccess() const;
    bool promEnabled() const;
    bool bypass() const;
    std::uint32_t registerRead(std::uint32_t offset, int width);
    std::uint32_t register32(std::uint32_t reg);
    void registerWrite(std::uint32_t offset, int width, std::uint32_t value);
    void driveSerialPins();
    std::uint8_t promRead(std::uint32_t address);
    void promWrite(std::uint32_t address, std::uint8_t value);
    std::uint8_t serialRead(std::uint32_t address);
    std::uint32_t romRead(std::uint32_t offset, int width);

    bool promStuck_;
    // "prom-stuck-after:N": the enables of the PROM pins still to work before the register
    // sticks as with "prom-stuck".
    std::optional<std::uint32_t> promEnablesLeft_;
    bool refuseRegisters_;
    bool refuseRom_;
    // The registers every serial bit and PROM access looks at are fields; the rest a map.
    std::uint32_t busControl_ = 0;
    std::uint32_t serialControl_ = 0;
    std::uint32_t promEnable_ = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> registers_;
    std::unique_ptr<FlashPart> part_;
    ParallelFlash* parallel_ = nullptr;
    SerialFlash* serial_ = nullptr;
};

}  // namespace vorlex::sim

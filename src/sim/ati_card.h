// The simulated ATI card: frame buffer (BAR 0), a 256-byte I/O range (BAR 1), the register
// aperture (BAR 2) and the expansion ROM window, which reaches the flash part through the
// board's wiring.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/card.h"
#include "sim/ati_seprom.h"
#include "sim/flash_part.h"

namespace vorlex::sim {

inline constexpr std::uint32_t kAtiFrameBufferSize = 0x08000000;  // 128 MiB
inline constexpr std::uint32_t kAtiIoRangeSize = 0x100;
inline constexpr std::uint32_t kAtiRegisterApertureSize = 0x20000;
inline constexpr std::uint32_t kAtiRomWindowSize = 0x20000;
// Where firmware puts the register aperture and the ROM inside the card's memory slot.
inline constexpr std::uint32_t kAtiDefaultRegisterOffset = 0x0FE00000;
inline constexpr std::uint32_t kAtiDefaultRomOffset = 0x0FFC0000;

inline constexpr std::uint32_t kAtiRegRomStrap = 0xE4;  // ROM strap code, bits 23..20
inline constexpr std::uint32_t kAtiStrapField = 0x00F00000;
inline constexpr int kAtiStrapShift = 20;
inline constexpr std::uint32_t kAtiIoPrivateId = 0xE0;  // private id, bits 19..16
inline constexpr std::uint32_t kAtiPrivateIdField = 0x000F0000;
inline constexpr int kAtiPrivateIdShift = 16;
inline constexpr int kAtiDefaultParallelStrap = 4;

class AtiCard : public SimCard {
public:
    AtiCard(Machine& machine, const CardConfig& config, int index);

    std::uint32_t memoryRead(int region, std::uint32_t offset, int width) override;
    void memoryWrite(int region, std::uint32_t offset, int width, std::uint32_t value) override;
    std::uint32_t ioRead(int bar, std::uint32_t offset, int width) override;
    void ioWrite(int bar, std::uint32_t offset, int width, std::uint32_t value) override;
    bool refusesMapping(std::uint32_t physical, std::uint32_t size) const override;

    unsigned chipErases() const override;
    std::uint64_t bytesProgrammed() const override;
    std::uint64_t lastProgrammedNs() const override;
    // The part's contents as the board's window shows them (what a ROM file holds).
    const std::vector<std::uint8_t>* partContents() const override;
    std::optional<std::vector<std::uint8_t>> partHeldAtPowerCut() const override;

    // A register of the aperture as the chip holds it (for tests).
    std::uint32_t registerValue(std::uint32_t offset) const;
    bool writePathOpen() const;
    std::optional<bool> romWritePathOpen() const override { return writePathOpen(); }
    FlashPart* part() { return part_.get(); }

    // The board's wiring between the ROM window and the part.
    std::uint32_t partAddress(std::uint32_t windowOffset) const;
    std::uint8_t partDataWritten(std::uint8_t bus) const;  // what the part receives
    std::uint8_t busDataRead(std::uint8_t data) const;     // what the window shows
    std::uint8_t partDataForBus(std::uint8_t bus) const;   // inverse of busDataRead
    // The part's cells as the ROM window shows them, the board's wiring applied.
    void viewThroughWindow(const std::vector<std::uint8_t>& stored, std::vector<std::uint8_t>& view) const;

private:
    std::uint32_t readRegister(std::uint32_t offset) const;
    bool isSepromRegister(std::uint32_t offset) const;
    std::uint8_t romRead(std::uint32_t offset);
    void romWrite(std::uint32_t offset, std::uint8_t value);

    std::vector<std::uint32_t> registers_;
    std::array<std::uint32_t, kAtiIoRangeSize / 4> io_{};
    std::unique_ptr<FlashPart> part_;
    ParallelFlash* parallel_ = nullptr;
    SerialFlash* serial_ = nullptr;
    std::unique_ptr<AtiSepromController> seprom_;  // serial parts: the chip's SPI master
    std::uint32_t partSize_ = 0;
    std::uint32_t strap_ = kAtiDefaultParallelStrap;
    bool noMapRegisters_ = false;
    bool noMapRom_ = false;
    mutable std::vector<std::uint8_t> windowView_;
};

}  // namespace vorlex::sim

/*
 * Chooses a part's model from its catalogue row and gives serial parts their default pin-level
 * behaviour, where a ROM-interface read is a frame of byte transfers and a byte transfer is a run
 * of setPins and dataOut calls.
 */
#include "sim/flash_part.h"

#include "sim/flash_families.h"
#include "sim/flash_spi_opcodes.h"

namespace vorlex::sim {

std::unique_ptr<FlashPart> makeFlashPart(PartSetup setup) {
    switch (setup.spec->family) {
    case PartFamily::ParallelByteProgram: return makeJedecFlash(std::move(setup));
    case PartFamily::ParallelPageWrite: return makePageEeprom(std::move(setup));
    case PartFamily::Serial:
        if (setup.spec->dialect == SerialDialect::Sst45) return makeSst45Flash(std::move(setup));
        return makeSpiFlash(std::move(setup));
    }
    // Reached only when the family matches no case; the caller then gets null.
    return nullptr;
}

std::uint8_t spiTransferByte(SerialFlash& part, std::uint8_t out) { return part.transferByte(out); }

std::uint8_t SerialFlash::transferByte(std::uint8_t out) {
    constexpr int kBits = 8;
    std::uint8_t in = 0;
    for (int bit = kBits - 1; bit >= 0; --bit) {
        const bool level = ((out >> bit) & 1) != 0;
        setPins(true, false, level);
        // The part's bit is on the line before the rising edge that moves it on.
        in = static_cast<std::uint8_t>(in << 1 | (dataOut() ? 1 : 0));
        setPins(true, true, level);
        // The falling edge has the part shift out its next bit and leaves the clock low for the
        // following byte.
        setPins(true, false, level);
    }
    return in;
}

std::uint8_t SerialFlash::readThroughRomInterface(std::uint32_t address) {
    constexpr int kAddressShifts[spi::kAddressBytes] = {16, 8, 0};  // most significant first
    // Deselecting first makes the next select a falling chip select, so READ is taken as a new
    // frame's opcode.
    setPins(false, false, false);
    setPins(true, false, false);
    spiTransferByte(*this, spi::READ);
    // Address 0x012345 goes out as 01, 23, 45; the cast drops the bits above each byte.
    for (int shift : kAddressShifts) spiTransferByte(*this, static_cast<std::uint8_t>(address >> shift));
    // The zero sent only supplies the eight clocks that bring the answer in.
    const std::uint8_t value = spiTransferByte(*this, 0);
    setPins(false, false, false);
    return value;
}

}  // namespace vorlex::sim

// Flash parts of the simulated cards. One model per part family, one catalogue row per part;
// the cards reach a part only through its own pins: address and data lines of a parallel
// part, the four lines of a serial (SPI) part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/part_catalogue.h"

namespace vorlex::sim {

class Machine;

// What a part is built from: its row, its contents (as long as the part), the machine whose
// virtual clock and trace it uses, and the card it sits on (for trace lines).
struct PartSetup {
    const PartSpec* spec = nullptr;
    std::vector<std::uint8_t> contents;
    bool locked = false;
    std::vector<std::string> faults;
    Machine* machine = nullptr;
    int cardIndex = 0;
};

class FlashPart {
public:
    virtual ~FlashPart() = default;
    virtual const PartSpec& spec() const = 0;
    // The storage as it stands (what is saved back to the machine file's ROM file).
    virtual const std::vector<std::uint8_t>& contents() const = 0;
    // Chip erases begun and bytes programmed during the run.
    virtual unsigned chipErases() const = 0;
    virtual std::uint64_t bytesProgrammed() const = 0;
    // Virtual time at which the last byte programmed was taken in (0: none, or not kept).
    virtual std::uint64_t lastProgrammedNs() const { return 0; }
    // What the cells would hold if the power went now: an erase or program in flight left
    // as far as it had gone (see CellChange), never as if it had finished. Every family's
    // model answers it; a stand-in that runs no timed operation holds its contents.
    virtual std::vector<std::uint8_t> heldAtPowerCut() const { return contents(); }
};

// A byte-wide part: one bus cycle on its own address and data lines (the board's wiring
// already applied by the card).
class ParallelFlash : public FlashPart {
public:
    virtual std::uint8_t read(std::uint32_t address) = 0;
    virtual void write(std::uint32_t address, std::uint8_t data) = 0;
};

// An SPI part at bit level, mode 0: it samples data in on the rising clock edge and shifts
// its next output bit out after the falling edge.
class SerialFlash : public FlashPart {
public:
    // selected: chip select asserted (CS# low).
    virtual void setPins(bool selected, bool clock, bool dataIn) = 0;
    // The data output line; it floats high (reads 1) when the part does not drive it.
    virtual bool dataOut() const = 0;
    // What the graphics chip's own ROM interface reads at an offset: the answer of a
    // one-byte READ (0x03) frame. A busy part ignores READ and its line floats (0xFF). Not
    // for use while the pins hold the part selected. The models answer without the bit
    // traffic; this default runs the frame on the pins.
    virtual std::uint8_t readThroughRomInterface(std::uint32_t address);
    // One byte through the selected part with the pin sequence of spiTransferByte (which
    // calls this); returns the byte read. The default drives the pins one by one; a model
    // may run the same sequence without a virtual call a pin.
    virtual std::uint8_t transferByte(std::uint8_t out);
};

// Builds the model of setup.spec's family.
std::unique_ptr<FlashPart> makeFlashPart(PartSetup setup);

// Shifts one byte through a selected serial part, most significant bit first, with clean
// mode-0 edges (clock low, data set, rising edge, falling edge); returns the byte read.
std::uint8_t spiTransferByte(SerialFlash& part, std::uint8_t out);

}  // namespace vorlex::sim

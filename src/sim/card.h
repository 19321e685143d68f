// A graphics card on the simulated bus: a PCI function built from a machine-file entry,
// which reports at the end of the run what it was left with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/machine_config.h"
#include "sim/pci_device.h"

namespace vorlex::sim {

class Machine;

class SimCard : public PciFunction {
public:
    SimCard(Machine& machine, const CardConfig& config, int index);

    int index() const { return index_; }
    const CardConfig& config() const { return config_; }

    // What the card's flash part did during the run, and holds now.
    virtual unsigned chipErases() const { return 0; }
    virtual std::uint64_t bytesProgrammed() const { return 0; }
    virtual std::uint64_t lastProgrammedNs() const { return 0; }
    virtual const std::vector<std::uint8_t>* partContents() const { return nullptr; }
    // What partContents would be if the power went now (FlashPart::heldAtPowerCut).
    virtual std::optional<std::vector<std::uint8_t>> partHeldAtPowerCut() const { return std::nullopt; }
    // The NVIDIA host clock register, for the trace's closing line.
    virtual std::optional<std::uint32_t> hostClock() const { return std::nullopt; }
    // Whether an ATI card's ROM write path is open (its write-enable bit set), for the
    // trace's closing line; nothing on other cards.
    virtual std::optional<bool> romWritePathOpen() const { return std::nullopt; }

protected:
    // Where firmware put this card's windows when the machine file does not say: this offset
    // in the card's memory slot of the machine's firmware layout, and its I/O slot; 0 (not
    // assigned) for a card that found no room.
    std::uint32_t firmwareAddress(std::uint32_t offset) const;
    std::uint16_t firmwareIoAddress() const;
    std::uint32_t assignedBar(int bar, std::uint32_t fallback) const;
    // Programs the command register as firmware left it: decoding on for the boot display.
    void applyFirmwareCommand();

    Machine& machine_;
    const CardConfig& config_;
    int index_;
};

// A card of the machine file: ATI and NVIDIA cards get their models, others a header only.
std::unique_ptr<SimCard> makeCard(Machine& machine, const CardConfig& config, int index);
std::unique_ptr<SimCard> makeAtiCard(Machine& machine, const CardConfig& config, int index);
std::unique_ptr<SimCard> makeNvCard(Machine& machine, const CardConfig& config, int index);

}  // namespace vorlex::sim

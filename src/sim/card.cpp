/*
 * Holds what simulated cards share whatever their vendor, and picks the card model by vendor ID.
 * Window addresses come from two sources: the BAR values in the card's configuration, and the
 * slots the machine placed the card in, looked up by index_.
 */
#include "sim/card.h"

#include "sim/machine.h"

namespace vorlex::sim {

// Both machine and config are kept by reference, so they must outlive the card.
SimCard::SimCard(Machine& machine, const CardConfig& config, int index)
    : PciFunction(config.bus, config.slot, config.vendor, config.device, config.classCode,
                  config.revision, config.link),
      machine_(machine),
      config_(config),
      index_(index) {}

std::uint32_t SimCard::firmwareAddress(std::uint32_t offset) const {
    const auto slot = machine_.placement(static_cast<std::size_t>(index_)).memoryBase;
    return slot ? *slot + offset : 0;
}

std::uint16_t SimCard::firmwareIoAddress() const {
    return machine_.placement(static_cast<std::size_t>(index_)).ioBase.value_or(0);
}

std::uint32_t SimCard::assignedBar(int bar, std::uint32_t fallback) const {
    // An entry of 0 counts as given: it is returned as 0 and does not select the fallback.
    const auto it = config_.bars.find(bar);
    return it == config_.bars.end() ? fallback : it->second;
}

void SimCard::applyFirmwareCommand() {
    const std::uint16_t decode = cfg::kCommandIoSpace | cfg::kCommandMemorySpace | cfg::kCommandBusMaster;
    // A card that is not the boot display gets 0, which leaves decoding and bus mastering off.
    setRaw16(cfg::kCommand, config_.boot ? decode : 0);
}

namespace {

// A card of another vendor: its configuration header only.
class HeaderOnlyCard : public SimCard {
public:
    HeaderOnlyCard(Machine& machine, const CardConfig& config, int index)
        : SimCard(machine, config, index) {
        applyFirmwareCommand();
    }
};

}  // namespace

std::unique_ptr<SimCard> makeCard(Machine& machine, const CardConfig& config, int index) {
    if (config.vendor == kVendorAti) return makeAtiCard(machine, config, index);
    if (config.vendor == kVendorNvidia) return makeNvCard(machine, config, index);
    return std::make_unique<HeaderOnlyCard>(machine, config, index);
}

}  // namespace vorlex::sim

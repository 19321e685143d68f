// The simulated ATI card.
#include "sim/card.h"

namespace vorlex::sim {
namespace {

// For now a configuration header; the register aperture, the ROM window and the
// serial-EEPROM controller come with the ATI commands.
class AtiCard : public SimCard {
public:
    AtiCard(Machine& machine, const CardConfig& config, int index)
        : SimCard(machine, config, index) {
        applyFirmwareCommand();
    }
};

}  // namespace

std::unique_ptr<SimCard> makeAtiCard(Machine& machine, const CardConfig& config, int index) {
    return std::make_unique<AtiCard>(machine, config, index);
}

}  // namespace vorlex::sim

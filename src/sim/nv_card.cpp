// The simulated NVIDIA card.
#include "sim/card.h"

namespace vorlex::sim {
namespace {

// For now a configuration header; the register window, the PROM window and the
// serial line come with the NVIDIA commands.
class NvCard : public SimCard {
public:
    NvCard(Machine& machine, const CardConfig& config, int index)
        : SimCard(machine, config, index) {
        applyFirmwareCommand();
    }
};

}  // namespace

std::unique_ptr<SimCard> makeNvCard(Machine& machine, const CardConfig& config, int index) {
    return std::make_unique<NvCard>(machine, config, index);
}

}  // namespace vorlex::sim

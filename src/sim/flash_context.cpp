#include "sim/flash_context.h"

#include "sim/machine.h"
#include "sim/trace.h"

namespace vorlex::sim {

FlashContext::FlashContext(PartSetup& setup)
    : spec_(setup.spec),
      faults_(parsePartFaults(setup.faults)),
      array_(std::move(setup.contents), faults_, setup.spec->pageSize),
      locked_(setup.locked),
      machine_(setup.machine),
      cardIndex_(setup.cardIndex) {}

std::uint64_t FlashContext::nowNs() const { return machine_->clock().nanoseconds(); }

void FlashContext::chipEraseBegins() {
    array_.noteChipErase();
    machine_->trace().event(format("erase %d %.*s", cardIndex_, static_cast<int>(spec_->name.size()),
                                   spec_->name.data()));
}

}  // namespace vorlex::sim

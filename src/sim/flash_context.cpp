#include "sim/flash_context.h"

#include "sim/machine.h"
#include "sim/trace.h"

namespace vorlex::sim {

namespace {

// The cells are exactly as long as the part: a short setup is erased at the end, a long one
// cut, so no address can reach past them.
std::vector<std::uint8_t> sizedToPart(PartSetup& setup) {
    std::vector<std::uint8_t> cells = std::move(setup.contents);
    cells.resize(setup.spec->size, kErasedByte);
    return cells;
}

}  // namespace

FlashContext::FlashContext(PartSetup& setup)
    : spec_(setup.spec),
      faults_(parsePartFaults(setup.faults)),
      array_(sizedToPart(setup), faults_, setup.spec->pageSize,
             setup.machine != nullptr ? &setup.machine->clock() : nullptr),
      locked_(setup.locked),
      machine_(setup.machine),
      cardIndex_(setup.cardIndex) {}

// A part built without a machine (a bare model) stays at time 0 and writes no trace.
std::uint64_t FlashContext::nowNs() const { return machine_ ? machine_->clock().nanoseconds() : 0; }

void FlashContext::chipEraseBegins() {
    array_.noteChipErase();
    if (machine_ == nullptr) return;
    machine_->trace().event(format("erase %d %.*s", cardIndex_, static_cast<int>(spec_->name.size()),
                                   spec_->name.data()));
}

}  // namespace vorlex::sim

// What every flash model keeps of its setup: its row, its cells, its faults, the machine
// whose clock and trace it uses and the card it sits on.
#pragma once

#include <cstdint>

#include "sim/flash_array.h"
#include "sim/flash_faults.h"
#include "sim/flash_part.h"

namespace vorlex::sim {

class FlashContext {
public:
    explicit FlashContext(PartSetup& setup);

    const PartSpec& spec() const { return *spec_; }
    const PartFaults& faults() const { return faults_; }
    FlashArray& array() { return array_; }
    const FlashArray& array() const { return array_; }
    // Whether the part's write protection takes at all (the fault "lock-ignored": never).
    bool protectionTakes() const { return !faults_.lockIgnored; }
    // "locked" as the part acts on it: a part whose protection never takes is never locked.
    bool locked() const { return locked_ && protectionTakes(); }

    std::uint64_t nowNs() const;
    // Counts the erase and writes the trace line "erase <card> <PART>" at its start.
    void chipEraseBegins();

private:
    const PartSpec* spec_;
    PartFaults faults_;
    FlashArray array_;
    bool locked_;
    Machine* machine_;
    int cardIndex_;
};

}  // namespace vorlex::sim

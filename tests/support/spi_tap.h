// A probe on the four lines of a serial part: it passes every pin change to the part and
// records each frame (the bytes clocked in while chip select was low).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/flash_part.h"

namespace vorlex::testing {

class SpiTap : public sim::SerialFlash {
public:
    using Frame = std::vector<std::uint8_t>;
    explicit SpiTap(sim::SerialFlash& part) : part_(part) {}

    void setPins(bool selected, bool clock, bool dataIn) override;
    bool dataOut() const override { return part_.dataOut(); }
    const sim::PartSpec& spec() const override { return part_.spec(); }
    const std::vector<std::uint8_t>& contents() const override { return part_.contents(); }
    unsigned chipErases() const override { return part_.chipErases(); }
    std::uint64_t bytesProgrammed() const override { return part_.bytesProgrammed(); }
    std::uint64_t lastProgrammedNs() const override { return part_.lastProgrammedNs(); }
    std::vector<std::uint8_t> heldAtPowerCut() const override { return part_.heldAtPowerCut(); }

    const std::vector<Frame>& frames() const { return frames_; }
    // How many frames began with this instruction.
    int count(std::uint8_t instruction) const;
    void clear() { frames_.clear(); }

private:
    sim::SerialFlash& part_;
    std::vector<Frame> frames_;
    Frame current_;
    bool selected_ = false;
    bool clock_ = false;
    std::uint8_t shiftIn_ = 0;
    int bits_ = 0;
};

}  // namespace vorlex::testing

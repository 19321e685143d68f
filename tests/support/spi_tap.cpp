/*
 * Rebuilds bytes from the pin changes while forwarding them to the part, and stores a frame when
 * the part is deselected.
 */
#include "spi_tap.h"

namespace vorlex::testing {

void SpiTap::setPins(bool selected, bool clock, bool dataIn) {
    if (selected && !selected_) {
        current_.clear();
        bits_ = 0;
    }
    if (!selected && selected_) frames_.push_back(current_);
    // Bits count on the rising clock edge, highest first: 1,0,0,1,1,1,1,1 gives 0x9F. An
    // unfinished byte is not recorded.
    if (selected && clock && !clock_) {
        shiftIn_ = static_cast<std::uint8_t>(shiftIn_ << 1 | (dataIn ? 1 : 0));
        if (++bits_ == 8) {
            current_.push_back(shiftIn_);
            bits_ = 0;
        }
    }
    selected_ = selected;
    clock_ = clock;
    part_.setPins(selected, clock, dataIn);
}

int SpiTap::count(std::uint8_t instruction) const {
    int n = 0;
    for (const Frame& f : frames_) n += (!f.empty() && f[0] == instruction) ? 1 : 0;
    return n;
}

}  // namespace vorlex::testing

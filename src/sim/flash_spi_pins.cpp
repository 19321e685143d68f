/*
 * Turns changes of line level into byte events and back. setPins compares the new levels with the
 * stored ones, calls the derived part's hooks on select edges and after eight clocked bits, and
 * updates the output line on falling edges. transferByte drives it with select held low, highest
 * bit first, reading the output before each rising edge.
 */
#include "sim/flash_spi_pins.h"

namespace vorlex::sim {

void SpiPins::setPins(bool selected, bool clock, bool dataIn) {
    if (!selected) {
        if (selected_) {
            selected_ = false;
            driving_ = false;
            out_ = true;
            frameEnds(bitsInFrame_ % kBitsPerByte == 0);
        }
        clock_ = clock;
        dataIn_ = dataIn;
        return;
    }
    if (!selected_) {
        selected_ = true;
        bitsInFrame_ = 0;
        inShift_ = 0;
        driving_ = false;
        out_ = true;
        clock_ = clock;
        dataIn_ = dataIn;
        frameBegins();
        return;
    }
    if (clock && !clock_) {
        inShift_ = static_cast<std::uint8_t>(inShift_ << 1 | (dataIn_ ? 1 : 0));
        ++bitsInFrame_;
        if (bitsInFrame_ % kBitsPerByte == 0) byteReceived(inShift_);
    } else if (!clock && clock_ && bitsInFrame_ > 0) {
        // Zero here means a whole byte has gone in, so the next output byte is fetched once.
        // Otherwise the shift picks the bit: 0xA0 with bit 2 gives 0x280, whose 0x80 is set, so
        // the line is high.
        const std::uint32_t bit = bitsInFrame_ % kBitsPerByte;
        if (bit == 0) {
            const std::optional<std::uint8_t> next = nextOutput();
            driving_ = next.has_value();
            outByte_ = next.value_or(0);
        }
        out_ = !driving_ || ((outByte_ << bit) & kTopBit) != 0;
    }
    clock_ = clock;
    dataIn_ = dataIn;
}

std::uint8_t SpiPins::transferByte(std::uint8_t out) {
    std::uint8_t in = 0;
    for (int bit = static_cast<int>(kBitsPerByte) - 1; bit >= 0; --bit) {
        const bool level = ((out >> bit) & 1) != 0;
        SpiPins::setPins(true, false, level);
        in = static_cast<std::uint8_t>(in << 1 | (out_ ? 1 : 0));
        SpiPins::setPins(true, true, level);
        SpiPins::setPins(true, false, level);
    }
    return in;
}

}  // namespace vorlex::sim

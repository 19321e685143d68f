// The four lines of an SPI part in mode 0, turned into byte events for the part's
// instruction logic. The part samples its data input on each rising clock edge; after the
// falling edge it puts its next output bit on the line, so output bit n is valid before the
// (n+1)-th rising edge of its byte. The bit taken on a rising edge is the level the data
// line held before it: a bit changed together with the edge misses its set-up time and is
// not the one sampled. Edges while the part is not selected are not seen.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/flash_part.h"

namespace vorlex::sim {

class SpiPins : public SerialFlash {
public:
    void setPins(bool selected, bool clock, bool dataIn) final;
    bool dataOut() const final { return out_; }
    // The same pin sequence as SerialFlash::transferByte, the pins set without virtual calls.
    std::uint8_t transferByte(std::uint8_t out) final;

protected:
    // Chip select fell: a new instruction frame begins.
    virtual void frameBegins() = 0;
    // The frame's byte number bytesInFrame() - 1 has been clocked in.
    virtual void byteReceived(std::uint8_t value) = 0;
    // The byte the part drives in the frame's next byte slot; nothing: the line floats high.
    virtual std::optional<std::uint8_t> nextOutput() = 0;
    // Chip select rose; wholeBytes is false when the frame ended inside a byte.
    virtual void frameEnds(bool wholeBytes) = 0;

    std::uint32_t bytesInFrame() const { return bitsInFrame_ / kBitsPerByte; }

private:
    static constexpr std::uint32_t kBitsPerByte = 8;
    static constexpr std::uint8_t kTopBit = 0x80;

    bool selected_ = false;
    bool clock_ = false;
    bool dataIn_ = false;  // the data line's level before the current change
    bool out_ = true;  // floats high
    std::uint32_t bitsInFrame_ = 0;
    std::uint8_t inShift_ = 0;
    std::uint8_t outByte_ = 0;
    bool driving_ = false;
};

}  // namespace vorlex::sim

// A serial part for controller tests: it records every frame (the bytes clocked in between
// chip select going low and high again) and answers from a function of the frame so far.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/flash_part.h"

namespace vorlex::testing {

class RecordingSerialPart : public sim::SerialFlash {
public:
    using Frame = std::vector<std::uint8_t>;
    // Given the bytes received so far in the frame, the byte to clock out next.
    using Responder = std::function<std::uint8_t(const Frame&)>;

    // Called with each complete frame when chip select rises.
    using FrameEnd = std::function<void(const Frame&)>;

    explicit RecordingSerialPart(Responder responder, FrameEnd frameEnd = nullptr);

    void setPins(bool selected, bool clock, bool dataIn) override;
    bool dataOut() const override { return (shiftOut_ & 0x80) != 0; }
    // Frames are what this part is for; the chip's ROM interface finds nothing here.
    std::uint8_t readThroughRomInterface(std::uint32_t) override { return 0xFF; }

    const sim::PartSpec& spec() const override;
    const std::vector<std::uint8_t>& contents() const override { return contents_; }
    unsigned chipErases() const override { return 0; }
    std::uint64_t bytesProgrammed() const override { return 0; }

    // Complete frames, in order.
    const std::vector<Frame>& frames() const { return frames_; }
    // Bits clocked in a frame that was closed in the middle of a byte.
    int brokenFrames() const { return brokenFrames_; }
    bool selected() const { return selected_; }

private:
    Responder responder_;
    FrameEnd frameEnd_;
    std::vector<std::uint8_t> contents_;
    std::vector<Frame> frames_;
    Frame current_;
    bool selected_ = false;
    bool clock_ = false;
    std::uint8_t shiftIn_ = 0;
    int bitsIn_ = 0;
    bool byteJustCompleted_ = false;
    std::uint8_t shiftOut_ = 0xFF;
    int brokenFrames_ = 0;
};

}  // namespace vorlex::testing

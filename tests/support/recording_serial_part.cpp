/*
 * Turns pin levels into bytes and frames. Bits are taken in on rising clock edges and the output
 * moves on falling ones, most significant bit first in both directions. When select is released,
 * the bytes gathered go to frames_ and then to the optional callback.
 */
#include "recording_serial_part.h"

#include "sim/part_catalogue.h"

namespace vorlex::testing {

RecordingSerialPart::RecordingSerialPart(Responder responder, FrameEnd frameEnd)
    : responder_(std::move(responder)), frameEnd_(std::move(frameEnd)) {}

const sim::PartSpec& RecordingSerialPart::spec() const { return *sim::findPart("AT25F512"); }

void RecordingSerialPart::setPins(bool selected, bool clock, bool dataIn) {
    if (!selected) {
        if (selected_) {
            // A frame of 12 bits is recorded with its one whole byte, counts as broken and skips
            // the callback.
            if (bitsIn_ != 0) ++brokenFrames_;
            frames_.push_back(current_);
            if (frameEnd_ && bitsIn_ == 0) frameEnd_(current_);
        }
        selected_ = false;
        clock_ = clock;
        current_.clear();
        bitsIn_ = 0;
        shiftOut_ = 0xFF;  // the output floats
        return;
    }
    if (!selected_) {
        selected_ = true;
        current_.clear();
        bitsIn_ = 0;
        shiftOut_ = 0xFF;
        byteJustCompleted_ = false;
    }
    const bool rising = clock && !clock_;
    const bool falling = !clock && clock_;
    clock_ = clock;
    if (rising) {
        shiftIn_ = static_cast<std::uint8_t>(shiftIn_ << 1 | (dataIn ? 1 : 0));
        if (++bitsIn_ == 8) {
            current_.push_back(shiftIn_);
            bitsIn_ = 0;
            byteJustCompleted_ = true;
        }
    } else if (falling) {
        // Asking the responder on the falling edge after the eighth bit puts the top bit of its
        // answer on the output before the next rising edge.
        if (byteJustCompleted_) {
            shiftOut_ = responder_(current_);
            byteJustCompleted_ = false;
        } else {
            shiftOut_ = static_cast<std::uint8_t>(shiftOut_ << 1 | 1);
        }
    }
}

}  // namespace vorlex::testing

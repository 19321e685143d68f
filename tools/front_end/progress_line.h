// The one-line progress display of an erase or programming, on a terminal: what is happening,
// bytes done of the total, percent, elapsed time and an estimate of what is left, redrawn in
// place at most ten times a second and cleared when the part is done. Both platforms use it,
// each with its own clock (the simulator's is virtual).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace vorlex {

class ProgressLine {
public:
    // The line is written to fd, only when shown.
    ProgressLine(bool shown, int fd);

    bool shown() const { return shown_; }
    // now: microseconds on the platform's clock.
    void report(FlashActivity activity, std::uint32_t done, std::uint32_t total, std::uint64_t now);
    // Takes the line off the screen before other output; the next report draws it again.
    void clear();

    // The text of one state of the display (without the carriage return and erase).
    static std::string text(FlashActivity activity, std::uint32_t done, std::uint32_t total,
                            std::uint64_t elapsedMicroseconds);

private:
    void draw(const std::string& text);

    bool shown_;
    int fd_;
    FlashActivity activity_ = FlashActivity::Finished;
    std::uint64_t startUs_ = 0;
    std::uint64_t lastDrawUs_ = 0;
    bool drawn_ = false;
    bool everDrawn_ = false;
};

}  // namespace vorlex

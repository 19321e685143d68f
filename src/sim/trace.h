// The run's trace: one event a line, the virtual time in microseconds first.
#pragma once

#include <cstdint>
#include <string>

#include "sim/clock.h"

namespace vorlex::sim {

class Trace {
public:
    explicit Trace(const VirtualClock& clock) : clock_(clock) {}

    // Appends "<time> <text>\n".
    void event(const std::string& text) { eventAt(clock_.microseconds(), text); }
    void eventAt(std::uint64_t microseconds, const std::string& text);
    // Appends a line without a time (the closing lines).
    void line(const std::string& text);
    const std::string& text() const { return text_; }

private:
    const VirtualClock& clock_;
    std::string text_;
};

// printf-style formatting for trace lines.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorlex::sim

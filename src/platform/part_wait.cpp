#include "platform/part_wait.h"

#include "platform/host.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint8_t kRefreshToggle = 0x10;  // port 0x61 bit 4
constexpr std::uint32_t kMicrosecondsPerChange = 15;

std::uint8_t readToggle(Host& host) { return host.platform.in8(kSystemControlPortB) & kRefreshToggle; }

}  // namespace

// n changes of the toggle span more than (n - 1) x 15 us: one change more than the bound
// holds whole units.
PartWait::PartWait(Host& host, std::uint32_t boundMicroseconds)
    : host_(host),
      changesLeft_((boundMicroseconds + kMicrosecondsPerChange - 1) / kMicrosecondsPerChange + 1) {}

bool PartWait::expired() {
    if (!started_) host_.platform.refreshWaitBegins();
    const std::uint8_t now = readToggle(host_);
    if (!started_) {
        started_ = true;
        toggle_ = now;
        return false;
    }
    if (now != toggle_) {
        toggle_ = now;
        if (changesLeft_ > 0) --changesLeft_;
    }
    return changesLeft_ == 0;
}

void PartWait::pause(int units) {
    wait15microsec(host_, units);
    // The wait saw units + 1 changes; the toggle stands where it left it.
    const auto seen = started_ ? static_cast<std::uint32_t>(units) + 1 : 0;
    started_ = true;
    changesLeft_ = changesLeft_ > seen ? changesLeft_ - seen : 0;
    toggle_ = readToggle(host_);
}

}  // namespace vorlex

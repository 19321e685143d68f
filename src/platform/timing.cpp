#include "platform/timing.h"

#include "app/run.h"

namespace vorlex {
namespace {

constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint8_t kRefreshToggle = 0x10;  // port 0x61 bit 4
constexpr std::uint32_t kClockUnitsPerTick = 5;

void waitToggleChange(Run& run) {
    const std::uint8_t kept = run.platform.in8(kSystemControlPortB) & kRefreshToggle;
    while ((run.platform.in8(kSystemControlPortB) & kRefreshToggle) == kept) {
    }
}

// The tick count is read twice until two reads agree, as it may change between them.
std::uint32_t stableTicks(Run& run) {
    std::uint32_t first = run.platform.biosTicks();
    for (;;) {
        const std::uint32_t second = run.platform.biosTicks();
        if (second == first) return second;
        first = second;
    }
}

}  // namespace

void wait15microsec(Run& run, int count) {
    waitToggleChange(run);
    for (int i = 0; i < count; ++i) waitToggleChange(run);
}

void delay(Run& run, unsigned milliseconds) { run.platform.delayMilliseconds(milliseconds); }

std::uint32_t clock91(Run& run) {
    PlatformState& s = run.plat;
    const std::uint32_t ticks = stableTicks(run);
    if (!s.clockStarted) {
        s.clockStarted = true;
        s.firstTicks = ticks;
        s.lastTicks = ticks;
    }
    if (ticks < s.lastTicks) s.dayOffsetTicks += kTicksPerDay;
    s.lastTicks = ticks;
    const std::uint64_t elapsed = s.dayOffsetTicks + ticks - s.firstTicks;
    return static_cast<std::uint32_t>(elapsed * kClockUnitsPerTick);
}

}  // namespace vorlex

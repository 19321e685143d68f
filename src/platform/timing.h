// Busy waits, delays and the clock of 91 units per second.
#pragma once

#include <cstdint>

namespace vorlex {

struct Host;

inline constexpr std::uint32_t kClockUnitsPerSecond = 91;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Waits for count + 1 changes of the refresh toggle (port 0x61 bit 4), about 15 us each.
void wait15microsec(Host& host, int count);
// Waits at least the given number of milliseconds.
void delay(Host& host, unsigned milliseconds);
// Time since the clock's first use, in units of 1/91 second; keeps rising across midnight.
std::uint32_t clock91(Host& host);

}  // namespace vorlex

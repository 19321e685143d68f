// Waiting for a flash part by its own status (data polling, toggle bit, status register):
// the caller polls the part, and between polls asks whether the time the part may take has
// passed. Time is counted in changes of the refresh toggle, so a wait never gives up before
// its bound, on any platform.
#pragma once

#include <cstdint>

namespace vorlex {

struct Host;

class PartWait {
public:
    // A wait that gives up once at least boundMicroseconds have passed since the first call
    // of expired(): a part that is done at the first poll costs no read of the toggle.
    PartWait(Host& host, std::uint32_t boundMicroseconds);

    // Reads the refresh toggle once: true once the bound has passed.
    bool expired();
    // Spends wait15microsec(units) between two polls, counted towards the bound.
    void pause(int units);

private:
    Host& host_;
    bool started_ = false;
    std::uint8_t toggle_ = 0;
    std::uint32_t changesLeft_;
};

}  // namespace vorlex

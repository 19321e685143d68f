// A wait of the fast mode for a part's status, polled back to back. The bound is kept on the
// refresh toggle, which is fine enough for a byte's microseconds and never gives up early;
// but a read of the toggle sees at most one of its changes, so polls slower than a change
// would stretch the wait without end. The 91-per-second clock, read every few polls, ends
// the wait once it shows the bound passed, whatever the polls cost.
#pragma once

#include <cstdint>

#include "app/flashrom.h"
#include "platform/part_wait.h"

namespace vorlex {

struct Run;

class FastWait {
public:
    FastWait(Run& run, std::uint32_t boundMicroseconds);

    // True once the bound has passed; the first call starts the wait.
    bool expired();

private:
    Run& run_;
    PartWait toggle_;
    DWORD clockLimit_;  // clock units that surely hold the bound
    bool started_ = false;
    DWORD start_ = 0;
    unsigned polls_ = 0;
};

}  // namespace vorlex

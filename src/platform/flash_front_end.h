// What an executable keeps and shows around a program command's flash: the backup of the part
// before it is erased and the progress display. A platform passes its keepBackup and
// flashProgress calls on to the front end its executable attached, with its own clock (real
// on Linux, virtual in the simulator); without one it keeps no backup and shows nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace vorlex {

class FlashFrontEnd {
public:
    virtual ~FlashFrontEnd() = default;
    // As Platform::keepBackup; utc is the platform's time of day, for the backup's name.
    virtual bool keepBackup(const PartToBackUp& part, std::time_t utc, std::string& whyNot) = 0;
    // As Platform::flashProgress; nowMicroseconds is the platform's clock.
    virtual void flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total,
                               std::uint64_t nowMicroseconds) = 0;
    // Standard output is about to be written: a progress line comes off the screen first.
    virtual void beforeOutput() = 0;
};

}  // namespace vorlex

// What a program command tells and asks the Platform about the flash part it rewrites: the
// backup of the whole part right before it is erased, and the progress of the erase and the
// programming.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorlex {

struct Run;

// Right before the part is erased or written: the platform keeps its whole contents, read
// through reader. When it cannot, a line on standard error says why and the run ends here
// with status 1, the card as it was found (the exit hooks close the adapter and put the host
// clock back).
void backupBeforeErase(Run& run, std::uint8_t bus, std::uint8_t slot, std::uint16_t vendorId,
                       std::uint16_t deviceId, PartReader& reader);

void progressErasing(Run& run, std::uint32_t partBytes);
// The erase has finished: the whole part is shown erased, with the time it took.
void progressErased(Run& run, std::uint32_t partBytes);
void progressProgramming(Run& run, std::uint32_t done, std::uint32_t total);

// Ends the progress display when the command leaves the part, whichever way.
class ProgressScope {
public:
    explicit ProgressScope(Run& run) : run_(run) {}
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    Run& run_;
};

}  // namespace vorlex

// A whole part written back onto an ATI card from a file already checked against it (the
// way back's --restore): the card found by its place, the part erased and programmed by the
// program commands' own routines, behind the same lock, backup and stop points, and read
// back whole. Nothing is printed here beyond what those routines print; the caller reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/flashrom.h"
#include "app/part_restore.h"

namespace vorlex {

struct Run;

// Restores image, the size of the part, onto the card at bus and slot; afterBackup is called
// once the backup was kept, right before the erase. ROM writes are disabled and the adapter
// closed on every way out (a stop request or a backup that cannot be kept ends the run
// through exitProgram, the card as it was).
PartRestore restoreAtiPart(Run& run, std::uint8_t bus, std::uint8_t slot, const std::vector<BYTE>& image,
                           const std::optional<KeptRange>& kept, AfterBackup afterBackup);

}  // namespace vorlex

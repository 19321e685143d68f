// A whole part written back onto an NVIDIA card from a file already checked against it (the
// way back's --restore): the card at its place mapped as the driver maps the card it finds,
// its EEPROM identified, backed up, erased and programmed by the driver's own routines
// (chip_erase, Pelquin_ProgramBuffer) behind the same stop points, and read back whole.
#pragma once

#include <cstdint>
#include <vector>

#include "app/flashrom.h"
#include "app/part_restore.h"

namespace vorlex {

struct Run;

// Restores image, the size of the part, onto the card at bus and slot, of that device ID
// (its chip type for the driver's routines). The host clock
// register is put back on every way out (an exit hook covers the end of the run from deep
// inside: a stop request or a backup that cannot be kept, the card as it was).
PartRestore restoreNvPart(Run& run, std::uint8_t bus, std::uint8_t slot, WORD device,
                          const std::vector<BYTE>& image, AfterBackup afterBackup);

}  // namespace vorlex

// A whole part written back onto an ATI card from a file already checked against it (the
// way back's --restore): the card found by its place, the part erased and programmed by the
// program commands' own routines, behind the same lock, backup and stop points, and read
// back whole. Nothing is printed here beyond what those routines print; the caller reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/flashrom.h"

namespace vorlex {

struct Run;

// A range of the part the routines must leave as the card holds it: the HDCP kilobyte.
struct KeptRange {
    DWORD first = 0;
    DWORD end = 0;  // one past its last byte
};

struct PartRestore {
    std::string refusal;      // why the part was not touched (the card is as it was): a line
    std::string writeFailure;  // how the erase and program routine failed, when it did
    DWORD programmed = 0;      // bytes the routines covered (the part's size when they all went in)
    bool locked = false;       // the part ignores plain writes again (lock probe, or its write-disable routine)
    std::string lockFailure;   // a serial part's write-disable routine's error, when it gave one
    std::vector<BYTE> readBack;  // the whole part as read after programming (empty when not read)
};

// Restores image, the size of the part, onto the card at bus and slot; afterBackup is called
// once the backup was kept, right before the erase. ROM writes are disabled and the adapter
// closed on every way out (a stop request or a backup that cannot be kept ends the run
// through exitProgram, the card as it was).
PartRestore restoreAtiPart(Run& run, std::uint8_t bus, std::uint8_t slot, const std::vector<BYTE>& image,
                           const std::optional<KeptRange>& kept, void (*afterBackup)(Run&));

}  // namespace vorlex

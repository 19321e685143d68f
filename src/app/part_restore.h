// What writing a whole part back onto a card did (the way back's --restore), on either
// vendor's path: the caller checks the file against the card first and reports after.
#pragma once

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
    std::string refusal;       // why the part was not touched (the card is as it was): a line
    std::string writeFailure;  // how the erase and program routine failed, when it did
    DWORD programmed = 0;      // bytes the routines covered (the part's size when they all went in)
    // Whether the part ignores plain writes again (the lock probe, or its write-disable
    // routine); nothing on a path that does not look.
    std::optional<bool> locked;
    std::string lockFailure;   // a write-disable routine's error, when it gave one
    std::vector<BYTE> readBack;  // the whole part as read after programming (empty when not read)
};

// Called once the backup before the erase was kept, right before the part's first command.
using AfterBackup = void (*)(Run&);

}  // namespace vorlex

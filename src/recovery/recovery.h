// The way back: commands that take a card's whole part as it is, which the executables (vorlex
// and vorlex-sim) run in place of a program command. --read writes the part to a file,
// --verify compares it with one; both work on the card --card names, or else on the card the
// program commands would use. Both only read the card.
#pragma once

#include <optional>
#include <string>

#include "app/run.h"
#include "platform/platform.h"

namespace vorlex {

struct RecoveryRequest {
    std::string file;                 // --read: "-" for standard output
    std::optional<std::string> card;  // --card as given
    ProgramSetup setup;               // where the program's choice of card finds quendrix.cfg
    bool otherCard = false;           // --other-card: --restore a file named as another card's backup
};

// --read FILE.
inline constexpr int kReadDone = 0;
inline constexpr int kReadRefused = 1;  // no card, a card that cannot be read whole, a file that cannot be written
inline constexpr int kRecoveryUsage = 2;  // a --card that names no card; the executables' usage errors
// --verify FILE.
inline constexpr int kVerifyIdentical = 0;
inline constexpr int kVerifyDifferent = 1;
inline constexpr int kVerifyFileUnusable = 2;  // also a --card that names no card
inline constexpr int kVerifyNotCompared = 3;   // no card, or one that cannot be read whole

// --restore FILE.
inline constexpr int kRestoreDone = 0;
inline constexpr int kRestoreRefused = 1;      // another card's file, no card, a write or verify that failed
inline constexpr int kRestoreFileUnusable = 2;  // a file that cannot be read or is not the part's size; a bad --card

// --read FILE: the whole part, raw, to FILE (0600, never through a symbolic link, only over
// a regular file, through a temporary file renamed), or with FILE "-" to standard output
// unless that is a terminal. One line names the card, the part and where it went.
int readCard(Platform& platform, const RecoveryRequest& request);

// --verify FILE: compares the part with FILE, whole when the file is exactly the part's size,
// else over the file's own length; the differing ranges on standard error.
int verifyCard(Platform& platform, const RecoveryRequest& request);

// --restore FILE: FILE, a copy of the whole part checked to be this card's, erased and
// programmed onto the part by the program commands' routines (after the backup, behind the
// same stop points), then the part read back and compared; a line for each phase and a last
// line saying whether the part was restored and, when not, what it holds now.
int restoreCard(Platform& platform, const RecoveryRequest& request);

}  // namespace vorlex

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

// --read FILE: the whole part, raw, to FILE (0600, never through a symbolic link, only over
// a regular file, through a temporary file renamed), or with FILE "-" to standard output
// unless that is a terminal. One line names the card, the part and where it went.
int readCard(Platform& platform, const RecoveryRequest& request);

// --verify FILE: compares the part with FILE, whole when the file is exactly the part's size,
// else over the file's own length; the differing ranges on standard error.
int verifyCard(Platform& platform, const RecoveryRequest& request);

}  // namespace vorlex

// The card a command of the way back (--read, --verify) works on: the one --card names, or
// else the card the program commands would use, the one --list marks with "*", picked by the
// listing's own rules from the machine's configuration space as the platform shows it.
#pragma once

#include <optional>
#include <string>

#include "app/run.h"
#include "recovery/card_address.h"

namespace vorlex {

// The card --card names (given: its text as the user wrote it), in named; nothing when no
// --card was given. False, after a line on standard error saying what the form is, when the
// text names no card.
bool readNamedCard(Run& run, const std::optional<std::string>& given, std::optional<CardAddress>& named);

// The named card as it is, or the program's own choice. Nothing, after a line on standard
// error saying so and what to do, when the program would work on no card.
std::optional<CardAddress> chooseCard(Run& run, const std::optional<CardAddress>& named);

}  // namespace vorlex

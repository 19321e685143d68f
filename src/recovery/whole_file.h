// A file a command of the way back takes whole before the card is touched: opened as a
// program command opens its image (only a regular file of at most kMaxImageFileBytes,
// without waiting on what the name holds) and read to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run.h"

namespace vorlex {

// The whole file into bytes. False after a line on standard error saying why it cannot be
// used; notDone ends the line about a file that grew while it was read ("it was not
// compared"), nothingTo the line about an empty one ("there is nothing to compare the part with").
bool readWholeFile(Run& run, const std::string& name, std::vector<std::uint8_t>& bytes, const char* notDone,
                   const char* nothingTo);

}  // namespace vorlex

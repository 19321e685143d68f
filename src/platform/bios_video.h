// Characters with attributes through the BIOS video services, as the error banner is drawn.
#pragma once

#include <cstdint>

namespace vorlex {

struct Host;

// Writes c with its attribute at the cursor, then moves the cursor one column on.
void biosPutCharAttr(Host& host, char c, std::uint8_t attribute);

}  // namespace vorlex

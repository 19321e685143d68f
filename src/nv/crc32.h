// CRC-32 of a ROM image, the one the version report prints; it lives with the option-ROM
// format.
#pragma once

#include "app/flashrom.h"
#include "oprom/crc32.h"

namespace vorlex {

using oprom::BufCrc32;
using oprom::Crc32Table;

}  // namespace vorlex

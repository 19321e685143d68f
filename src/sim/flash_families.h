// The flash part models, one per family; makeFlashPart picks by the part's row.
#pragma once

#include <memory>

#include "sim/flash_part.h"

namespace vorlex::sim {

// Parallel parts that program a byte at a time after a chip erase (JEDEC command set).
std::unique_ptr<ParallelFlash> makeJedecFlash(PartSetup setup);
// Parallel page-write EEPROMs with software data protection.
std::unique_ptr<ParallelFlash> makePageEeprom(PartSetup setup);
// SPI parts of the common instruction set.
std::unique_ptr<SerialFlash> makeSpiFlash(PartSetup setup);
// The SST45LF010 and its own instruction set.
std::unique_ptr<SerialFlash> makeSst45Flash(PartSetup setup);

}  // namespace vorlex::sim

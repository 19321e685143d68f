// Whether a parallel part's "rom" entry of quendrix.cfg can be honoured through the ROM
// window: the part's size and the pages its page size cuts it into are used as offsets into
// the window and into buffers no larger than needed for it, so they must not reach past it.
#pragma once

#include <cstdint>
#include <string>

#include "app/flashrom.h"
#include "platform/dpmi.h"

namespace vorlex {

struct Run;

// What the ROM window of an open adapter shows.
inline constexpr DWORD kRomWindowSize = kRomMapSize;

// The first entry for this part (the one RomSize and RomSegSize answer from), null for none.
const ROMINFO* romEntry(Run& run, WORD id);

// The end of the pages of pageSize bytes that cover the first length bytes (pageSize 0: the
// bytes themselves). Counted without wrapping: the page size comes as written in the file.
std::uint64_t pageCoverEnd(DWORD length, DWORD pageSize);

// Why the entry cannot program its part (programming, the tail put back after a chip erase,
// the lock probe and the comparisons over the first length bytes as well as over the whole
// part): the line to print, empty when it can or when there is no entry.
std::string romEntryRefusal(Run& run, WORD id, DWORD length);

// Why the entry's page size cannot serve the lock probe over the first length bytes; empty
// when it can.
std::string romPagesRefusal(Run& run, WORD id, DWORD length);

}  // namespace vorlex

// Identifying the part behind an adapter's ROM window in either wiring, without leaving a
// trace in the part.
#pragma once

#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// Straight wiring first, then the remapped board when the table does not know the answer
// (the remap mode found stays in force). inverted: the inverted board's sequence. A part
// that answers the straight sequence with an identifier and takes no write is taken as
// wired straight: when the table does not know it, that answer is returned and no remapped
// sequence is sent.
//
// A command sequence sent in the wrong wiring reaches an unprotected page-write part as
// plain writes and starts a page write there. So the window is copied before the first
// sequence; after a failed try the part is waited for, and once it is known every one of
// its pages that no longer holds what it held is written back.
// *remapped (when given) tells whether the remapped board answered.
WORD RomIdentify(Run& run, ByteView rom, bool inverted, bool* remapped = nullptr);

// Waits until the part no longer answers with a toggling status (a page write or a program
// cycle running); false when it still toggles after about a second.
bool RomWaitQuiet(Run& run, ByteView rom);

// Writes back, page by page in the current wiring, every page of the part whose bytes differ
// from data (window offsets 0..size-1); true when all of them read back.
bool RomRestorePages(Run& run, ByteView rom, const BYTE* data, DWORD size, DWORD pageSize);

}  // namespace vorlex

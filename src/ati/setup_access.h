// Opening and closing an ATI adapter: the ROM relocated and mapped, the register aperture
// mapped, the chip set-up and the definition's register lists applied, and everything put
// back on closing.
#pragma once

#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// Access flags: open with the flash-presence test, open without it, close.
inline constexpr DWORD kAccessClose = 0;
inline constexpr DWORD kAccessProgram = 1;
inline constexpr DWORD kAccessRead = 2;

// Opens adapter (bn, dn) with definition info (flag != 0) or closes the open adapter
// (flag 0). Null on success, otherwise "Reg mapping error", "Flash not detected",
// "Rom mapping error" or "SetupAccess() fail", with the adapter left as found.
const char* SetupAccess(Run& run, BYTE bn, BYTE dn, ASICINFO* info, RegView* reg, ByteView* rom,
                        DWORD flag);
// Closes the open adapter, if any.
void closeAdapter(Run& run);

// The definition's write-enable and write-disable lists (bit 7 of register 0x30 without one).
void RomWriteEnable(Run& run, RegView reg, ASICINFO* info);
void RomWriteDisable(Run& run, RegView reg, ASICINFO* info);

// Index of the first adapter that opens with the flash-presence test, 0xFFFF for none.
WORD GetDefBnDn(Run& run);
// Serial flash size of a ROM strap code: 0x20000, 0x10000 or 0.
DWORD Get_RomSFSize(WORD romid);

// The ROM strap code of an open adapter (bits 23..20 of register 0xE4).
unsigned romStrapCode(RegView reg);

// One register write of a list: and 0 sets the register to or, otherwise
// (old AND and) OR or.
void registerWrite(Run& run, RegView reg, WORD offset, DWORD andMask, DWORD orValue);

}  // namespace vorlex

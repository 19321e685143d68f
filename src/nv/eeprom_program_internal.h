// Pieces shared by the programming files of the EEPROM driver.
#pragma once

#include "nv/eeprom.h"

namespace vorlex {

inline constexpr int kPageSize = 128;

// Progress ticks (a dot, a flush and user_signal(US_update)), paced by one counter kept
// from call to call.
void tickEvery2048(Run& run);  // classes A and B: each byte counts, a tick every 2048
void tickPerPage(Run& run);    // classes C1, C2, D: a tick every 16 pages
void tickPerByte(Run& run);    // class E: a tick every 2048 bytes, the first at once

// The serial classes; each erases the part first and gives the bytes programmed.
DWORD programAutoIncrement(Run& run, const BYTE* inbuf, DWORD start_offset, int byte_count);
DWORD programByteCommand(Run& run, const BYTE* inbuf, DWORD start_offset, int byte_count);
DWORD programSerialPages(Run& run, bool erase62, const BYTE* inbuf, DWORD start_offset,
                         int byte_count);

// Whether chip_erase runs the JEDEC chip erase on this part (a parallel part that does not
// erase itself, on a card whose straps report a parallel EEPROM).
bool erasedByChipErase(Run& run, TX_EEPROM_ID flash_type);

// Writes the JEDEC unlock cycles and a command byte through the PROM window.
void jedecCommand(Run& run, BYTE command);

// The last moment a pending stop request leaves the part untouched, right before the first
// erase or program command of a program command, the PROM pins enabled for it: they are
// switched off again, as every check leaves them, and the run ends with its line.
void stopIfInterruptedBeforeFirstCommand(Run& run, int nvchip_type);

}  // namespace vorlex

// The ATI serial flash driver: the serial-EEPROM controller of the chip (registers
// seprom_cntl1 and seprom_cntl2 of the register window, the ROM window as its data port),
// the write and write-disable routines of each serial flash family, the lock probes, the
// serial program command and the lock check of an adapter.
//
// Routines that can fail return null on success and a message text otherwise.
#pragma once

#include <cstdint>

#include "app/file_problem.h"
#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// ROM type codes: the strap code of register 0xE4, refined by identification. 0..4: no
// serial flash fitted.
inline constexpr int kRomNoSerialAbove = 4;
inline constexpr int kRomAtmel = 5;        // "ATMEL"
inline constexpr int kRomM25P05 = 6;       // "ST M25P05"
inline constexpr int kRomSst25VF512 = 7;   // "SST 25VF512"
inline constexpr int kRomAt25F512 = 9;     // "AT25F512"
inline constexpr int kRomPm25LV512 = 10;   // "Pm25LV512"
inline constexpr int kRomM25P05Alt = 11;   // "ST M25P05", programmed as 12
inline constexpr int kRomM25P05Id = 12;    // "ST M25P05"
inline constexpr int kRomPmcOther = 13;    // "No ROM": a PMC-coded part of another device
inline constexpr int kRomPm25LV010 = 15;   // "Pm25LV010"

// Register offsets in the register window.
inline constexpr DWORD kSepromCntl1 = 0x1C0;  // operation word; busy flags when read
inline constexpr DWORD kSepromCntl2 = 0x1C4;  // bits 16..23: instruction of the next operation

// Returns the controller to read mode.
void SFReadEnable(Run& run, RegView reg32);

// Write disable with the controller's own instructions (ISSI and SST are the same routine).
const char* SFWriteDisableISSI(Run& run, RegView reg32, ByteView rom);
const char* SFWriteDisableSST(Run& run, RegView reg32, ByteView rom);
// Write disable with write disable 0x04 and read status 0x05 selected (ATMEL and ST are the
// same routine).
const char* SFWriteDisableATMEL(Run& run, RegView reg32, ByteView rom);
const char* SFWriteDisableST(Run& run, RegView reg32, ByteView rom);

// Program data[0 .. len-1] into ROM offsets 0 .. len-1 and verify it. The page routines
// write whole pages from offset 0, so data must hold every byte of the last page.
const char* SFWriteISSI(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);
const char* SFWriteSST(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);
const char* SFWriteATMEL(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);
const char* SFWriteST(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);
const char* SFWritePMC(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);

// Lock probes: null when the part proved write-locked, else the reason. data is a copy of
// the ROM's first len bytes.
const char* SFCheckLockATMEL(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);
const char* SFCheckLockISSI(Run& run, RegView reg32, ByteView rom, const BYTE* data, DWORD len);

// The routine pair of a ROM type code (the strap code as refined by identification).
using SFWriteRoutine = const char* (*)(Run&, RegView, ByteView, const BYTE*, DWORD);
using SFWriteDisableRoutine = const char* (*)(Run&, RegView, ByteView);
SFWriteRoutine SFWriteRoutineFor(int romid);
SFWriteDisableRoutine SFWriteDisableRoutineFor(int romid);
// Whether the write routine of a ROM type erases the whole part before it programs.
bool SFWriteErases(int romid);
// Whether the lock check of a ROM type uses the ATMEL probe (else the ISSI probe).
bool SFLockProbeIsAtmel(int romid);

// Refines romid by the part's answers to instructions 0x15 and 0xAB, then waits up to
// about 5 s for the part to be ready. False when it stayed busy. Either way seprom_cntl2
// holds its entry value and the controller is in read mode afterwards.
bool SFIdentify(Run& run, RegView reg32, ByteView rom, int& romid);

// The program command for an adapter with a serial ROM, image the file named fn as the
// command line opened it. 0: written and verified; 1: failed; 2: the ROM already held the
// image; 3: no serial flash detected.
int ComSFProgram(Run& run, int anum, const char* fn, int mac, ImageFile image);

// Writes copy[0 .. len-1] back into the part with the routine the program command uses for
// the ROM type (len capped at the part's size where it is known); on HDCP chips the top
// kilobyte an erasing routine would lose is read first and written back with it. The ROM
// write path must be open. The copy buffer must hold size bytes.
void SFRestoreContents(Run& run, RegView reg32, ByteView rom, int romid, BYTE* copy, DWORD len,
                       DWORD size, bool hdcp);

// 1 when the adapter's serial ROM is write-locked (also when no serial flash is fitted),
// 0 when it is not, a probe failed, or the adapter does not open. The part holds its old
// contents afterwards.
int SFRomCheckLock(Run& run, BYTE bn, BYTE dn, WORD idx);

}  // namespace vorlex

// The steps every serial flash routine is made of: operation words, instruction selection,
// kicks and the two kinds of bounded wait. Internal to the serial flash driver.
#pragma once

#include <cstdint>

#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// Operations (bits 0..23 of the operation word).
inline constexpr DWORD kSfOpReadMode = 0x000000;
inline constexpr DWORD kSfOpInstruction = 0x000001;   // write-enable class, started by a kick
inline constexpr DWORD kSfOpWriteDisable = 0x000002;  // started by a kick
inline constexpr DWORD kSfOpWriteStatus = 0x000008;   // the kick's byte is the new status
inline constexpr DWORD kSfOpReadStatus = 0x000010;    // window byte k: k-th answer byte
inline constexpr DWORD kSfOpPage128 = 0x7F0200;       // 128-byte page program
inline constexpr DWORD kSfOpPage256 = 0xFF0200;       // 256-byte page program
inline constexpr DWORD kSfPrescale = 0x09000000;      // serial clock prescale, bits 24..31
inline constexpr DWORD kSfControllerBusy = 0x1100;    // seprom_cntl1 bits 8 and 12

// SPI instructions.
inline constexpr BYTE kSpiWriteStatus = 0x01;
inline constexpr BYTE kSpiWriteDisable = 0x04;
inline constexpr BYTE kSpiReadStatus = 0x05;
inline constexpr BYTE kSpiWriteEnable = 0x06;
inline constexpr BYTE kSpiReadId = 0x15;             // ATMEL: maker and device
inline constexpr BYTE kSpiEnableWriteStatus = 0x50;  // SST: EWSR before WRSR
inline constexpr BYTE kSpiChipEraseSst = 0x60;
inline constexpr BYTE kSpiChipEraseAtmel = 0x62;
inline constexpr BYTE kSpiReleaseId = 0xAB;          // signature after three more bytes
inline constexpr BYTE kSpiChipErase = 0xC7;          // ST and PMC

// Status bits. Instruction 0x05 gives the part's own status register; the controller's own
// status read (no instruction selected) gives its own format.
inline constexpr BYTE kSfStatusBusy = 0x01;
inline constexpr BYTE kSfStatusWriteEnabled = 0x02;
inline constexpr BYTE kSfStatusBlockProtect = 0x0C;
inline constexpr BYTE kSfOwnWriteEnabled = 0x10;
inline constexpr BYTE kSfOwnBusy = 0x80;

// Time limits in units of the 91-per-second clock.
inline constexpr DWORD kSfLimit1s = 91;
inline constexpr DWORD kSfLimit2s = 182;
inline constexpr DWORD kSfLimit5s = 455;
inline constexpr DWORD kSfLimit10s = 910;
inline constexpr DWORD kSfLimit600s = 54600;

inline constexpr int kSfMaxVerifyErrors = 10;  // the eleventh failed comparison ends a write

// The controller as one routine sees it: the two windows and seprom_cntl2 as it was found
// when the routine began.
struct SfPort {
    RegView reg;
    ByteView rom;
    DWORD savedCntl2 = 0;
    // Reads seprom_cntl2 back after every instr() and seprom_cntl1 after every return to
    // read mode (the SST routine does, to let each write settle).
    bool readBack = false;
};

// Reads seprom_cntl2 once, for instr() and restore().
SfPort sfOpen(RegView reg, ByteView rom);
void sfOp(SfPort& port, DWORD operation);
// Selects an instruction: the saved low half with the instruction in bits 16..23.
void sfInstr(SfPort& port, BYTE instruction);
void sfRestore(SfPort& port);
// Writes 0 to window byte 0, which starts operations 0x01, 0x02 and 0x08.
void sfKick(SfPort& port);
// Waits while the controller is busy; the message once more than limit units have passed.
// In the fast mode the busy flags are read back to back (the time kept by a FastWait).
const char* sfCtlWait(Run& run, SfPort& port, DWORD limit, const char* message);
// Polls the status byte until the bit clears; with selectStatus, instruction 0x05 is
// selected for the poll, otherwise the controller's own status read is used. The message
// once more than limit units have passed; in the fast mode, once the part's datasheet
// maximum (datasheetMaxUs, 0 for none) or the limit has passed, whichever is shorter.
const char* sfPartWait(Run& run, SfPort& port, DWORD limit, BYTE bit, bool selectStatus,
                       const char* message, std::uint32_t datasheetMaxUs = 0);
// Reads status byte 0: with instruction 0x05 selected (restored afterwards) or in the
// controller's own format.
BYTE sfReadStatus(SfPort& port, bool selectStatus);

}  // namespace vorlex

// JEDEC command writes through the ROM window in the current wiring.
#pragma once

#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

inline constexpr DWORD kUnlock1 = 0x5555;
inline constexpr DWORD kUnlock2 = 0x2AAA;
inline constexpr BYTE kUnlockData1 = 0xAA;
inline constexpr BYTE kUnlockData2 = 0x55;
inline constexpr BYTE kJedecSoftwareIdEntry = 0x90;
inline constexpr BYTE kJedecSoftwareIdExit = 0xF0;
inline constexpr BYTE kJedecEraseSetup = 0x80;
inline constexpr BYTE kJedecChipErase = 0x10;
inline constexpr BYTE kJedecByteProgram = 0xA0;  // also the page-write protection sequence

// address <- data: the WrData translation of data at window offset T(address).
void writeFlash(Run& run, ByteView rom, DWORD address, BYTE data);
// The RdData translation of the window byte at T(address).
BYTE readFlash(Run& run, ByteView rom, DWORD address);
// 0x5555 <- 0xAA, 0x2AAA <- 0x55, 0x5555 <- command.
void jedecCommand(Run& run, ByteView rom, BYTE command);

}  // namespace vorlex

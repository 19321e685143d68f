// The parallel flash driver: identification through the ROM window in straight or remapped
// wiring, programming (chip erase and byte program, or page writes), comparison, the lock
// probe and the image check.
#pragma once

#include "app/flashrom.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// Program results: bytes covered in bits 0..23, an error code in bits 24..31.
inline constexpr DWORD kProgramCountMask = 0x00FFFFFF;
inline constexpr DWORD kProgramPageBudgetUsed = 0x01000000;
inline constexpr DWORD kProgramEraseTimeout = 0x11000000;
inline constexpr DWORD kProgramByteFailed = 0x12000000;
inline constexpr DWORD kProgramErrorLimit = 0x01000000;  // results below it are success

inline constexpr int kModeInverted = 2;

// Builds the translation tables: 0 straight wiring, any other value the remapped board.
void RomRemap(Run& run, DWORD remap);
// The window offset of a 16-bit flash address in the current wiring.
DWORD remappedOffset(Run& run, DWORD flashAddress);
// JEDEC software ID: device code << 8 | maker code.
WORD RomID(Run& run, ByteView rom);
WORD RomID_invert(Run& run, ByteView rom);
// The first ROM definition with this id: its description (null when none) and size (0).
const char* RomType(Run& run, WORD id);
DWORD RomSize(Run& run, WORD id);
DWORD RomSegSize(Run& run, WORD id);

// Each routine honours a pending stop request (app/interruption.h) right before it sends the
// part its first command, after every wait that comes before it.
DWORD RomProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id, int mac, DWORD start);
DWORD ByteProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id, DWORD startaddr);
DWORD ByteProgram_invert(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id);
// inverted: the board inverts the address lines and the data written (mode 2); id: the
// part, for the longest its page write may take (the fast mode's bound).
DWORD SegProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, DWORD romsize, DWORD sectorsize,
                 bool inverted = false, WORD id = 0);
// Byte-programs the bytes first..end-1 that differ (no erase) into the part id; the result
// as ByteProgram's.
DWORD ByteProgramRange(Run& run, ByteView rom, const BYTE* data, DWORD first, DWORD end, WORD id);
DWORD RomCompare(ByteView rom, const BYTE* data, DWORD len);
// 1 when the part ignored plain writes (locked), 0 when they took effect. The contents are
// put back either way; pageSize is the part's page (0 for byte-program parts); inverted: the
// board inverts the data written (not the data read), so every write is complemented. Pages
// that would reach past the ROM window are not probed: 0, nothing written.
DWORD RomChecklock(Run& run, ByteView rom, DWORD len, DWORD pageSize = 0, bool inverted = false);
// 0 for a sound image; 1 no 0x55, 2 no 0xAA, 3 length byte 0, 4 checksum not zero.
DWORD RomFileCheck(const BYTE* data);
// The line a program command refuses an image with for a RomFileCheck result (null for 0).
const char* RomFileCheckMessage(DWORD result);

}  // namespace vorlex

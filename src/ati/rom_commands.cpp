/*
 * Sends flash accesses through the wiring tables, so RomRemap must have filled them first: WrData
 * translates what is written, RdData what is read back.
 */
#include "ati/rom_commands.h"

#include "app/run.h"
#include "ati/rom_driver.h"

namespace vorlex {

void writeFlash(Run& run, ByteView rom, DWORD address, BYTE data) {
    rom[remappedOffset(run, address)] = run.ati.WrData[data];
}

BYTE readFlash(Run& run, ByteView rom, DWORD address) {
    return run.ati.RdData[static_cast<BYTE>(rom[remappedOffset(run, address)])];
}

// The part takes the third write as a command only after both unlock writes, in this order.
void jedecCommand(Run& run, ByteView rom, BYTE command) {
    writeFlash(run, rom, kUnlock1, kUnlockData1);
    writeFlash(run, rom, kUnlock2, kUnlockData2);
    writeFlash(run, rom, kUnlock1, command);
}

}  // namespace vorlex

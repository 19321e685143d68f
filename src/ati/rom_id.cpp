// JEDEC software identification of a parallel part.
#include "app/run.h"
#include "ati/rom_commands.h"
#include "ati/rom_driver.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr unsigned kInvertedSettleMs = 10;

}  // namespace

WORD RomID(Run& run, ByteView rom) {
    jedecCommand(run, rom, kJedecSoftwareIdEntry);
    wait15microsec(run, 1);
    const BYTE maker = readFlash(run, rom, 0x0000);
    const BYTE device = readFlash(run, rom, 0x0001);
    jedecCommand(run, rom, kJedecSoftwareIdExit);
    wait15microsec(run, 1);
    return static_cast<WORD>(device << 8 | maker);
}

WORD RomID_invert(Run& run, ByteView rom) {
    // Inverted wiring: every command address and data byte is sent as its complement.
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock1 & 0xFFFF), static_cast<BYTE>(~kUnlockData1));
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock2 & 0xFFFF), static_cast<BYTE>(~kUnlockData2));
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock1 & 0xFFFF), static_cast<BYTE>(~kJedecSoftwareIdEntry));
    delay(run, kInvertedSettleMs);
    const BYTE low = readFlash(run, rom, 0xFFFF);   // flash address 0: the maker
    const BYTE high = readFlash(run, rom, 0xFFFE);  // flash address 1: the device
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock1 & 0xFFFF), static_cast<BYTE>(~kUnlockData1));
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock2 & 0xFFFF), static_cast<BYTE>(~kUnlockData2));
    writeFlash(run, rom, static_cast<DWORD>(~kUnlock1 & 0xFFFF), static_cast<BYTE>(~kJedecSoftwareIdExit));
    delay(run, kInvertedSettleMs);
    return static_cast<WORD>(high << 8 | low);
}

}  // namespace vorlex

// The flash parts a snapshot can name, by the names the simulator's part catalogue gives
// them, keyed by what the program's own identification finds: the JEDEC identifier of an
// ATI board's parallel part, the ROM type code of an ATI board's serial part, the EEPROM
// part of an NVIDIA card. A part the identification finds and no row names is written as
// an unknown identifier.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/flashrom.h"
#include "nv/eeprom.h"

namespace vorlex {

struct SnapshotPart {
    std::string_view name;  // as the simulator's catalogue names it
    DWORD size = 0;         // bytes
};

// ATI parallel parts: the identifier as RomID reads it (device code << 8 | maker code).
struct AtiParallelRow {
    WORD id;
    SnapshotPart part;
    DWORD pageSize;  // 0: byte program after chip erase
};
const std::vector<AtiParallelRow>& atiParallelParts();
const AtiParallelRow* findAtiParallelPart(WORD id);

// ATI serial parts: the board's ROM strap code and the ROM type code the serial
// identification refines it to. Where several parts answer alike the strap tells them
// apart; a row with strap -1 serves every strap without a row of its own.
inline constexpr int kAnyStrap = -1;
struct AtiSerialRow {
    int strap;
    int romid;
    SnapshotPart part;
};
const std::vector<AtiSerialRow>& atiSerialParts();
const AtiSerialRow* findAtiSerialPart(int strap, int romid);

// NVIDIA parts: the EEPROM identification's result. A card's straps say whether its part is
// serial; the simulated card takes them from the part.
struct NvPartRow {
    TX_EEPROM_ID id;
    SnapshotPart part;
    bool serial = false;
};
const std::vector<NvPartRow>& nvParts();
const NvPartRow* findNvPart(TX_EEPROM_ID id);

// The parallel rows as the ROM table of the ATI path, so that the identification knows
// exactly the parts a snapshot can name (size and page size from the rows).
std::vector<ROMINFO> atiParallelRomTable();

}  // namespace vorlex

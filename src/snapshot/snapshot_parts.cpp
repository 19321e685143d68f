/*
 * Keeps three fixed tables of flash parts and looks a part up by what the identification found,
 * with a linear scan that gives null when no row fits. Each table is built inside its accessor on
 * the first call and stays constant afterwards, so the row pointers the lookups hand out remain
 * valid and need no freeing. The parallel table is also turned into the ROM table that the ATI
 * identification runs with, so a part added there reaches both the identification and the lookup.
 */
#include "snapshot/snapshot_parts.h"

#include <algorithm>
#include <cstring>

#include "ati/sflash.h"

namespace vorlex {
namespace {

constexpr DWORD k64K = 0x10000;
constexpr DWORD k128K = 0x20000;
// Rows without this value carry 0, which marks a part that is programmed byte by byte after a chip
// erase.
constexpr DWORD kEepromPage = 128;
constexpr int kAtmelStrap = kRomAtmel;  // the strap of the 128 KiB ATMEL part

// The device code goes in the high byte: jedec(0xB5, 0xBF) gives 0xB5BF. The order has to match
// the identifier RomID reads, or no row would be found.
WORD jedec(BYTE device, BYTE maker) { return static_cast<WORD>(device << 8 | maker); }

}  // namespace

// Both bytes are needed as the key, because makers reuse device codes: 0x5D is SST29EE512 with
// maker 0xBF but AT29C512 with maker 0x1F.
const std::vector<AtiParallelRow>& atiParallelParts() {
    static const std::vector<AtiParallelRow> rows = {
        {jedec(0xB5, 0xBF), {"SST39SF010", k128K}, 0},
        {jedec(0xD4, 0xBF), {"SST39VF512", k64K}, 0},
        {jedec(0xD5, 0xBF), {"SST39VF010", k128K}, 0},
        {jedec(0x03, 0x1F), {"AT49F512", k64K}, 0},
        {jedec(0x17, 0x1F), {"AT49F010", k128K}, 0},
        {jedec(0x05, 0x1F), {"AT49F001", k128K}, 0},
        {jedec(0x04, 0x1F), {"AT49F001T", k128K}, 0},
        {jedec(0x6E, 0x01), {"AM29LV010", k128K}, 0},
        {jedec(0xED, 0x01), {"AM29LV001T", k128K}, 0},
        {jedec(0x6D, 0x01), {"AM29LV001B", k128K}, 0},
        {jedec(0x31, 0xDA), {"W39L010", k128K}, 0},
        {jedec(0x1C, 0x9D), {"PM39LV010", k128K}, 0},
        {jedec(0xA1, 0x37), {"A290011", k128K}, 0},
        {jedec(0x07, 0xBF), {"SST29EE010", k128K}, kEepromPage},
        {jedec(0x08, 0xBF), {"SST29LE010", k128K}, kEepromPage},
        {jedec(0x5D, 0xBF), {"SST29EE512", k64K}, kEepromPage},
        {jedec(0x3D, 0xBF), {"SST29LE512", k64K}, kEepromPage},
        {jedec(0x5D, 0x1F), {"AT29C512", k64K}, kEepromPage},
        {jedec(0x3D, 0x1F), {"AT29LV512", k64K}, kEepromPage},
        {jedec(0xC1, 0xDA), {"W29EE011", k128K}, kEepromPage},
    };
    return rows;
}

// Null means that no row carries this identifier; the ATI probe then records the bare answer and
// saves the whole ROM window instead of the part's size.
const AtiParallelRow* findAtiParallelPart(WORD id) {
    for (const AtiParallelRow& row : atiParallelParts())
        if (row.id == id) return &row;
    return nullptr;
}

// The serial identification reads one answer byte or two: both ATMEL parts answer 0x15
// with their maker code alone, and the ST parts' answer to 0xAB leaves the strap as it is.
// The strap that the 128 KiB ATMEL part comes with tells it from the 64 KiB one.
const std::vector<AtiSerialRow>& atiSerialParts() {
    // The first two rows share one ROM type code and differ only by strap, while three different
    // codes lead to the same M25P05.
    static const std::vector<AtiSerialRow> rows = {
        {kAtmelStrap, kRomAt25F512, {"AT25F1024", k128K}},
        {kAnyStrap, kRomAt25F512, {"AT25F512", k64K}},
        {kAnyStrap, kRomSst25VF512, {"SST25VF512", k64K}},
        {kAnyStrap, kRomPm25LV512, {"PM25LV512", k64K}},
        {kAnyStrap, kRomPm25LV010, {"PM25LV010", k128K}},
        {kAnyStrap, kRomPmcOther, {"ICE25P05", k64K}},
        {kAnyStrap, kRomM25P05, {"M25P05", k64K}},
        {kAnyStrap, kRomM25P05Alt, {"M25P05", k64K}},
        {kAnyStrap, kRomM25P05Id, {"M25P05", k64K}},
    };
    return rows;
}

// With kRomAt25F512, the strap kAtmelStrap finds AT25F1024 at 128 KiB, and another strap falls
// back to AT25F512 at 64 KiB.
const AtiSerialRow* findAtiSerialPart(int strap, int romid) {
    const AtiSerialRow* any = nullptr;
    for (const AtiSerialRow& row : atiSerialParts()) {
        if (row.romid != romid) continue;
        // An exact strap match returns at once, so it wins over a kAnyStrap row wherever the two
        // stand in the table.
        if (row.strap == strap) return &row;
        // The fallback is only remembered here, since a later row may still match the strap
        // exactly; the first such row is kept.
        if (row.strap == kAnyStrap && any == nullptr) any = &row;
    }
    return any;
}

const std::vector<NvPartRow>& nvParts() {
    // The trailing true marks a serial part; rows without it take the default false. The NVIDIA
    // probe compares this flag with the card's straps and reads the part under its name only if
    // they agree.
    static const std::vector<NvPartRow> rows = {
        {EEPROM_ID_SST_29EE512, {"SST29EE512", k64K}},
        {EEPROM_ID_SST_29LE_VE512, {"SST29LE512", k64K}},
        {EEPROM_ID_SST_29EE010, {"SST29EE010", k128K}},
        {EEPROM_ID_SST_29LE_VE010, {"SST29LE010", k128K}},
        {EEPROM_ID_SST_39VF512, {"SST39VF512", k64K}},
        {EEPROM_ID_SST_39VF010, {"SST39VF010", k128K}},
        {EEPROM_ID_SST_25VF512, {"SST25VF512", k64K}, true},
        {EEPROM_ID_SST_45LF010, {"SST45LF010", k128K}, true},
        {EEPROM_ID_SST_39SF010, {"SST39SF010", k128K}},
        {EEPROM_ID_WINBOND_W29C011A_W29EE011, {"W29EE011", k128K}},
        {EEPROM_ID_WINBOND_W39L010P, {"W39L010", k128K}},
        {EEPROM_ID_PMC_PM39LV010R, {"PM39LV010", k128K}},
        {EEPROM_ID_PMC_PM25LV512, {"PM25LV512", k64K}, true},
        {EEPROM_ID_PMC_PM25LV010, {"PM25LV010", k128K}, true},
        {EEPROM_ID_TENX_ICE25P05, {"ICE25P05", k64K}, true},
        {EEPROM_ID_ST_M25P05, {"M25P05", k64K}, true},
        {EEPROM_ID_ST_M25P10, {"M25P10", k128K}, true},
        {EEPROM_ID_AMIC_A290011, {"A290011", k128K}},
        {EEPROM_ID_ATMEL_29C512, {"AT29C512", k64K}},
        {EEPROM_ID_ATMEL_29LV512, {"AT29LV512", k64K}},
        {EEPROM_ID_ATMEL_49F512, {"AT49F512", k64K}},
        {EEPROM_ID_ATMEL_49F001, {"AT49F001", k128K}},
        {EEPROM_ID_ATMEL_49F001T, {"AT49F001T", k128K}},
        {EEPROM_ID_ATMEL_49F010, {"AT49F010", k128K}},
        {EEPROM_ID_ATMEL_AT25F512, {"AT25F512", k64K}, true},
        {EEPROM_ID_ATMEL_AT25F1024, {"AT25F1024", k128K}, true},
        {EEPROM_ID_AMD_29LV010, {"AM29LV010", k128K}},
        // The identification pairs device code 0xED with this value, 0x6D with the other.
        {EEPROM_ID_AMD_29LV001T, {"AM29LV001T", k128K}},
        {EEPROM_ID_AMD_29LV001B, {"AM29LV001B", k128K}},
    };
    return rows;
}

const NvPartRow* findNvPart(TX_EEPROM_ID id) {
    for (const NvPartRow& row : nvParts())
        if (row.id == id) return &row;
    return nullptr;
}

std::vector<ROMINFO> atiParallelRomTable() {
    std::vector<ROMINFO> table;
    for (const AtiParallelRow& row : atiParallelParts()) {
        // Value-initialising clears the whole entry, which also supplies the terminating zero
        // behind the copied name.
        ROMINFO info{};
        info.id = row.id;
        // At most sizeof desc - 1 characters are copied, so the last byte stays zero and a longer
        // name is cut short. The length is passed on explicitly because a string_view promises no
        // terminator.
        const std::size_t n = std::min(row.part.name.size(), sizeof info.desc - 1);
        std::memcpy(info.desc, row.part.name.data(), n);
        info.size = row.part.size;
        // The page size carries over unchanged, including the 0 of the byte-programmed parts.
        info.segsize = row.pageSize;
        table.push_back(info);
    }
    return table;
}

}  // namespace vorlex

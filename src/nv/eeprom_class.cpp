// Which erase and programming algorithm each EEPROM part calls for.
#include "nv/eeprom.h"

namespace vorlex {

// Pelquin_ProgramBuffer picks its write routine from this result, and chip_erase refuses a part
// whose class is None, so a new part needs a case here before it can be erased or written.
EepromClass eeprom_class(TX_EEPROM_ID flash_type) {
    switch (flash_type) {
    case EEPROM_ID_SST_25VF512:
        return EepromClass::AutoIncrement;
    case EEPROM_ID_SST_45LF010:
        return EepromClass::ByteCommand;
    case EEPROM_ID_ATMEL_AT25F512:
    case EEPROM_ID_ATMEL_AT25F1024:
        // Both PageSerial classes run through programSerialPages; the class only sets the flag
        // that tells it which of the two applies.
        return EepromClass::PageSerialErase62;
    case EEPROM_ID_PMC_PM25LV512:
    case EEPROM_ID_PMC_PM25LV010:
    case EEPROM_ID_TENX_ICE25P05:
    case EEPROM_ID_ST_M25P05:
    case EEPROM_ID_ST_M25P10:
        return EepromClass::PageSerialEraseC7;
    case EEPROM_ID_SST_29EE512:
    case EEPROM_ID_SST_29LE_VE512:
    case EEPROM_ID_SST_29EE010:
    case EEPROM_ID_SST_29LE_VE010:
    // Shares the 128-byte page write, but erasesItself does not list it, so unlike the other parts
    // of this class it goes through the chip erase first.
    case EEPROM_ID_WINBOND_W29C011A_W29EE011:
    case EEPROM_ID_ATMEL_29C512:
    case EEPROM_ID_ATMEL_29LV512:
        // Byte counts must be multiples of 128 for this class: 300 leaves 44 over, and
        // Pelquin_ProgramBuffer aborts with 0.
        return EepromClass::ParallelPage;
    case EEPROM_ID_SST_39VF512:
    case EEPROM_ID_SST_39VF010:
    case EEPROM_ID_SST_39SF010:
    case EEPROM_ID_WINBOND_W39L010P:
    case EEPROM_ID_PMC_PM39LV010R:
    case EEPROM_ID_AMIC_A290011:
    case EEPROM_ID_ATMEL_49F512:
    case EEPROM_ID_ATMEL_49F001:
    case EEPROM_ID_ATMEL_49F001T:
    case EEPROM_ID_ATMEL_49F010:
    case EEPROM_ID_AMD_29LV010:
    case EEPROM_ID_AMD_29LV001T:
    case EEPROM_ID_AMD_29LV001B:
        return EepromClass::ParallelByte;
    case EEPROM_ID_unknown:
    // Identified by size below, yet has no algorithm, so nothing is written to it.
    case EEPROM_ID_ATMEL_29LV_BV010A:
        break;
    }
    return EepromClass::None;
}

DWORD eeprom_part_size(TX_EEPROM_ID flash_type) {
    // Sizes are in bytes though the names count bits: 0x10000 is 65536 bytes, times 8 is 512 Kbit.
    constexpr DWORD k512Kbit = 0x10000;
    constexpr DWORD k1Mbit = 0x20000;
    switch (flash_type) {
    case EEPROM_ID_SST_29EE512:
    case EEPROM_ID_SST_29LE_VE512:
    case EEPROM_ID_SST_39VF512:
    case EEPROM_ID_SST_25VF512:
    case EEPROM_ID_PMC_PM25LV512:
    case EEPROM_ID_TENX_ICE25P05:
    case EEPROM_ID_ST_M25P05:
    case EEPROM_ID_ATMEL_29C512:
    case EEPROM_ID_ATMEL_29LV512:
    case EEPROM_ID_ATMEL_49F512:
    case EEPROM_ID_ATMEL_AT25F512:
        return k512Kbit;
    case EEPROM_ID_SST_29EE010:
    case EEPROM_ID_SST_29LE_VE010:
    case EEPROM_ID_SST_39VF010:
    case EEPROM_ID_SST_45LF010:
    case EEPROM_ID_SST_39SF010:
    case EEPROM_ID_WINBOND_W29C011A_W29EE011:
    case EEPROM_ID_WINBOND_W39L010P:
    case EEPROM_ID_PMC_PM39LV010R:
    case EEPROM_ID_PMC_PM25LV010:
    case EEPROM_ID_ST_M25P10:
    case EEPROM_ID_AMIC_A290011:
    case EEPROM_ID_ATMEL_29LV_BV010A:
    case EEPROM_ID_ATMEL_49F001:
    case EEPROM_ID_ATMEL_49F001T:
    case EEPROM_ID_ATMEL_49F010:
    case EEPROM_ID_ATMEL_AT25F1024:
    case EEPROM_ID_AMD_29LV010:
    case EEPROM_ID_AMD_29LV001T:
    case EEPROM_ID_AMD_29LV001B:
        return k1Mbit;
    case EEPROM_ID_unknown:
        break;
    }
    // The erase and programming paths turn an unknown part away before they ask for its size, so
    // their progress reports don't receive this 0.
    return 0;
}

}  // namespace vorlex

// Datasheet maxima of the EEPROM parts. Only figures a datasheet states as maxima are
// here; a part or an operation without one is left at 0.
#include "nv/eeprom_limits.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kMs = 1000;
constexpr std::uint32_t kS = 1000 * kMs;

}  // namespace

EepromLimits eepromLimits(TX_EEPROM_ID flash_type) {
    switch (flash_type) {
    // SST39SF/VF: byte program 20 us, chip erase 100 ms at most.
    case EEPROM_ID_SST_39VF512:
    case EEPROM_ID_SST_39VF010:
    case EEPROM_ID_SST_39SF010:
        return {.byteProgramUs = 20, .chipEraseUs = 100 * kMs};
    // AT49F: the chip erase cycle time is the longest the erase takes.
    case EEPROM_ID_ATMEL_49F512:
    case EEPROM_ID_ATMEL_49F001:
    case EEPROM_ID_ATMEL_49F001T:
    case EEPROM_ID_ATMEL_49F010:
        return {.chipEraseUs = 10 * kS};
    // AM29LV: byte program 300 us at most; the chip erase has only a typical figure.
    case EEPROM_ID_AMD_29LV010:
    case EEPROM_ID_AMD_29LV001T:
    case EEPROM_ID_AMD_29LV001B:
        return {.byteProgramUs = 300};
    // Page-write parts: the write cycle starts when the byte-load time has passed without a
    // load, and takes at most its maximum: both from the last byte loaded.
    case EEPROM_ID_SST_29EE512:
    case EEPROM_ID_SST_29LE_VE512:
    case EEPROM_ID_SST_29EE010:
    case EEPROM_ID_SST_29LE_VE010:
        return {.pageWriteUs = 100 + 10 * kMs};
    case EEPROM_ID_ATMEL_29C512:
        return {.pageWriteUs = 150 + 10 * kMs};
    case EEPROM_ID_WINBOND_W29C011A_W29EE011:
        return {.pageWriteUs = 300 + 10 * kMs};
    case EEPROM_ID_ATMEL_29LV512:
        return {.pageWriteUs = 150 + 20 * kMs};
    // SST25VF512: byte program 20 us, chip erase 100 ms at most.
    case EEPROM_ID_SST_25VF512:
        return {.byteProgramUs = 20, .chipEraseUs = 100 * kMs};
    default:
        return {};
    }
}

}  // namespace vorlex

// EEPROM identification: the maker and device codes of the part, read with the parallel
// software-ID sequence through the PROM window or with the serial ID commands, and the
// table that maps them to a part.
#include <array>
#include <iterator>

#include "app/run.h"
#include "nv/eeprom_program_internal.h"
#include "nv/pelquin.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

// Parallel JEDEC software ID.
constexpr BYTE kSoftwareIdEntry = 0x90;
constexpr BYTE kSoftwareIdExit = 0xF0;
constexpr DWORD kMakerCodeOffset = 0x0000;
constexpr DWORD kDeviceCodeOffset = 0x0001;

// Serial ID commands.
constexpr BYTE kCmdReadId = 0x15;           // maker, device
constexpr BYTE kCmdReleasePowerDown = 0xAB; // three dummy bytes, then the codes
constexpr BYTE kCmdReadIdAddressed = 0x90;  // three address bytes, then the code there
constexpr BYTE kIdContinuation = 0x7F;      // the real maker code follows
constexpr BYTE kMakerAtmel = 0x1F;
constexpr BYTE kMakerSst = 0xBF;
constexpr BYTE kMakerPmc = 0x9D;
constexpr BYTE kMakerOthers = 0x20;         // serial makers without a group of their own
constexpr BYTE kNoAnswerHigh = 0xFF;
constexpr BYTE kNoAnswerLow = 0x00;


// Maker code groups that share the device codes of their rows; single-maker rows leave the
// other slots 0, which is no maker's code.
constexpr std::array<BYTE, 3> kAtmel = {0x1F, 0, 0};
constexpr std::array<BYTE, 3> kAmd = {0x01, 0, 0};
constexpr std::array<BYTE, 3> kMakersGroupA = {0xBF, 0xDA, 0x37};  // SST, Winbond, AMIC
constexpr std::array<BYTE, 3> kMakersGroupB = {0x9D, 0x20, 0x5E};  // PMC, serial others, ...

const EepromIdRow kIdTable[] = {
    {kAtmel, 0x03, "Atmel 5.0,3.0,2.7V 49F/BV512 Flash ROM\n", EEPROM_ID_ATMEL_49F512},
    {kAtmel, 0x04, "Atmel 5.0V-only 49F001T Flash ROM\n", EEPROM_ID_ATMEL_49F001T},
    {kAtmel, 0x05, "Atmel 5.0V-only 49F001 Flash ROM\n", EEPROM_ID_ATMEL_49F001},
    {kAtmel, 0x17, "Atmel 5.0/3.0/2.7V 49F/LV/BV010 Flash ROM\n", EEPROM_ID_ATMEL_49F010},
    {kAtmel, 0x3D, "Atmel 3.0V 29LV512 Flash ROM\n", EEPROM_ID_ATMEL_29LV512},
    {kAtmel, 0x40, "Atmel S2.7-3.6V AT25F512 Flash EEPROM\n", EEPROM_ID_ATMEL_AT25F512},
    {kAtmel, 0x5D, "Atmel 5.0,3.0,2.7V 29C512 Flash ROM\n", EEPROM_ID_ATMEL_29C512},
    {kAtmel, 0x60, "Atmel S2.7-3.6V AT25F1024 Flash EEPROM\n", EEPROM_ID_ATMEL_AT25F1024},
    {kAmd, 0x6D, "AMD 2.7V-only 29LV001BT Page Mode EEPROM\n", EEPROM_ID_AMD_29LV001B},
    {kAmd, 0x6E, "AMD 2.7V-only 29LV010 Page Mode EEPROM\n", EEPROM_ID_AMD_29LV010},
    {kAmd, 0xED, "AMD 2.7V-only 29LV001BB Page Mode EEPROM\n", EEPROM_ID_AMD_29LV001T},
    {kMakersGroupA, 0x01, "TENX 3.3V ICE25P05 Flash EEPROM\n", EEPROM_ID_TENX_ICE25P05},
    {kMakersGroupA, 0x07, "SST 5.0V-only 29EE010 Page Mode EEPROM\n", EEPROM_ID_SST_29EE010},
    {kMakersGroupA, 0x08, "SST 2.9/2.7V 29LE/VE010 Page Mode EEPROM\n", EEPROM_ID_SST_29LE_VE010},
    {kMakersGroupA, 0x1C, "PMC 3.3V Pm39LV010R Flash EEPROM\n", EEPROM_ID_PMC_PM39LV010R},
    {kMakersGroupA, 0x31, "WINBOND 3.3V W39L010P Flash EEPROM\n", EEPROM_ID_WINBOND_W39L010P},
    {kMakersGroupA, 0x3D, "SST 2.9/2.7V 29LE/VE512 Page Mode EEPROM\n", EEPROM_ID_SST_29LE_VE512},
    {kMakersGroupA, 0x42, "SST 2.7-3.6V 45LF010 Flash EEPROM\n", EEPROM_ID_SST_45LF010},
    {kMakersGroupA, 0x48, "SST 2.7-3.6V 25VF512 Flash EEPROM\n", EEPROM_ID_SST_25VF512},
    {kMakersGroupA, 0x5D, "SST 5.0V-only 29EE512 Page Mode EEPROM\n", EEPROM_ID_SST_29EE512},
    {kMakersGroupA, 0x7B, "PMC 3.3V Pm25LV512 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV512},
    {kMakersGroupA, 0x7C, "PMC 3.3V Pm25LV010 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV010},
    {kMakersGroupA, 0xA1, "AMIC 5V A290011 Flash EEPROM\n", EEPROM_ID_AMIC_A290011},
    {kMakersGroupA, 0xB5, "SST 2.7-3.6V 39SF010 Flash EEPROM\n", EEPROM_ID_SST_39SF010},
    {kMakersGroupA, 0xC1, "WINBOND 5V W29C011A/W29EE011 Flash EEPROM\n", EEPROM_ID_WINBOND_W29C011A_W29EE011},
    {kMakersGroupA, 0xD4, "SST 2.7-3.6V 39VF512 Flash EEPROM\n", EEPROM_ID_SST_39VF512},
    {kMakersGroupA, 0xD5, "SST 2.7-3.6V 39VF010 Flash EEPROM\n", EEPROM_ID_SST_39VF010},
    {kMakersGroupB, 0x01, "TENX 3.3V ICE25P05 EEPROM\n", EEPROM_ID_TENX_ICE25P05},
    {kMakersGroupB, 0x05, "ST M25P05 Flash EEPROM\n", EEPROM_ID_ST_M25P05},
    {kMakersGroupB, 0x10, "ST M25P10 Flash EEPROM\n", EEPROM_ID_ST_M25P10},
    {kMakersGroupB, 0x1C, "PMC 3.3V Pm39LV010R EEPROM\n", EEPROM_ID_PMC_PM39LV010R},
    {kMakersGroupB, 0x7B, "PMC 3.3V Pm25LV512 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV512},
    // The PMC part's own maker code with its device code: without this row the part that
    // the page programming serves would never be recognised.
    {kMakersGroupB, 0x7C, "PMC 3.3V Pm25LV010 Flash EEPROM\n", EEPROM_ID_PMC_PM25LV010},
};

bool inGroup(const EepromIdRow& row, BYTE maker) {
    for (BYTE m : row.makers)
        if (m != 0 && m == maker) return true;
    return false;
}

void serialIdentify(Run& run, BYTE& manufacture_code, BYTE& device_code) {
    BypassEnable(run);
    manufacture_code = 0;
    AssertChipSelect(run);
    SendSerialData(run, kCmdReadId);
    manufacture_code = ReceiveSerialData(run);
    device_code = ReceiveSerialData(run);
    if (manufacture_code == kIdContinuation) {
        // The third and fourth bytes of the same answer.
        manufacture_code = ReceiveSerialData(run);
        device_code = ReceiveSerialData(run);
        DeassertChipSelect(run);
        BypassDisable(run);
        return;
    }
    DeassertChipSelect(run);
    if (manufacture_code == kMakerAtmel) {
        BypassDisable(run);
        return;
    }
    AssertChipSelect(run);
    SendSerialData(run, kCmdReleasePowerDown);
    SendSerialData(run, 0x00);
    SendSerialData(run, 0x00);
    SendSerialData(run, 0x00);
    manufacture_code = ReceiveSerialData(run);
    device_code = ReceiveSerialData(run);
    if (manufacture_code == kNoAnswerHigh || manufacture_code == kNoAnswerLow) {
        DeassertChipSelect(run);
        AssertChipSelect(run);
        SendSerialData(run, kCmdReadIdAddressed);
        SendSerialData(run, 0x00);
        SendSerialData(run, 0x00);
        SendSerialData(run, 0x00);  // address 0: the maker code
        manufacture_code = ReceiveSerialData(run);
        const BYTE manufacture_code1 = ReceiveSerialData(run);
        DeassertChipSelect(run);
        AssertChipSelect(run);
        SendSerialData(run, kCmdReadIdAddressed);
        SendSerialData(run, 0x00);
        SendSerialData(run, 0x00);
        SendSerialData(run, 0x01);  // address 1: the device code
        device_code = ReceiveSerialData(run);
        const BYTE device_code1 = ReceiveSerialData(run);
        // Parts that answer 0x90 one bit late: each code is rebuilt one bit later.
        manufacture_code = static_cast<BYTE>((manufacture_code << 1) | (manufacture_code1 >> 7));
        device_code = static_cast<BYTE>((device_code << 1) | (device_code1 >> 7));
    }
    if (manufacture_code != kMakerSst && manufacture_code != kMakerPmc) manufacture_code = kMakerOthers;
    DeassertChipSelect(run);
    BypassDisable(run);
}

void parallelIdentify(Run& run, BYTE& manufacture_code, BYTE& device_code) {
    const ByteView prom = prom_window(run);
    jedecCommand(run, kSoftwareIdEntry);
    wait15microsec(run, 1);
    manufacture_code = prom[kMakerCodeOffset];
    device_code = prom[kDeviceCodeOffset];
    jedecCommand(run, kSoftwareIdExit);
    wait15microsec(run, 1);
}

}  // namespace

const EepromIdRow* eepromIdTable(int* count) {
    *count = static_cast<int>(std::size(kIdTable));
    return kIdTable;
}

const EepromIdRow* findEepromIdRow(BYTE manufacture_code, BYTE device_code) {
    for (const EepromIdRow& row : kIdTable)
        if (row.device == device_code && inGroup(row, manufacture_code)) return &row;
    return nullptr;
}

TX_NVBOOL checkFOR_EEPROM(Run& run, int nvchip_type, TX_EEPROM_ID* id_p) {
    *id_p = EEPROM_ID_unknown;
    if (enable_prom(run, nvchip_type) == NVBOOL_False) return NVBOOL_False;
    BYTE manufacture_code = 0;
    BYTE device_code = 0;
    if (run.nv.chip_flag == 1)
        serialIdentify(run, manufacture_code, device_code);
    else
        parallelIdentify(run, manufacture_code, device_code);
    if (disable_prom(run, nvchip_type) == NVBOOL_False) return NVBOOL_False;

    PELQUIN_PRINTF(run, "EEPROM man.ID,devcode ");
    PELQUIN_PRINTF(run, "(%02X,", manufacture_code);
    PELQUIN_PRINTF(run, "%02X) : ", device_code);
    if (const EepromIdRow* row = findEepromIdRow(manufacture_code, device_code)) {
        PELQUIN_PRINTF(run, "%s", row->message);
        *id_p = row->id;
    }
    if (*id_p == EEPROM_ID_unknown) cputs(run, "Supported EEPROM not found.\n");
    return NVBOOL_True;
}

}  // namespace vorlex

// The NVIDIA EEPROM driver: the PROM window and the serial control register of the card's
// register window, the bit-banged SPI primitives, EEPROM identification, erase and
// programming of every EEPROM class.
//
// Every function works on the card the front end mapped and uses from it:
//   run.nv.nv_base (RegView) and run.nv.nv_base_char (ByteView), set by mapNV;
//   run.nv.chip_flag (BYTE, 1: the boot straps report a serial part);
//   PELQUIN_PRINTF(run, format, ...), beep_progress(run, ms), user_signal(run, US_update)
//   from nv/pelquin.h.
#pragma once

#include <array>

#include "app/flashrom.h"
#include "nv/eeprom_state.h"
#include "platform/window_view.h"

namespace vorlex {

struct Run;

// Truth value of every NVIDIA-path operation; zero means success.
enum TX_NVBOOL { NVBOOL_True = 0, NVBOOL_False = 1 };

// The EEPROM parts the driver knows (the values are fixed: they are the part's number).
enum TX_EEPROM_ID {
    EEPROM_ID_unknown = 0,
    EEPROM_ID_SST_29EE512 = 1,
    EEPROM_ID_SST_29LE_VE512 = 2,
    EEPROM_ID_SST_29EE010 = 3,
    EEPROM_ID_SST_29LE_VE010 = 4,
    EEPROM_ID_SST_39VF512 = 5,
    EEPROM_ID_SST_39VF010 = 6,
    EEPROM_ID_SST_25VF512 = 7,
    EEPROM_ID_SST_45LF010 = 8,
    EEPROM_ID_SST_39SF010 = 9,
    EEPROM_ID_WINBOND_W29C011A_W29EE011 = 10,
    EEPROM_ID_WINBOND_W39L010P = 11,
    EEPROM_ID_PMC_PM39LV010R = 12,
    EEPROM_ID_PMC_PM25LV512 = 13,
    EEPROM_ID_PMC_PM25LV010 = 14,
    EEPROM_ID_TENX_ICE25P05 = 15,
    EEPROM_ID_ST_M25P05 = 16,
    EEPROM_ID_ST_M25P10 = 17,
    EEPROM_ID_AMIC_A290011 = 18,
    EEPROM_ID_ATMEL_29C512 = 19,
    EEPROM_ID_ATMEL_29LV512 = 20,
    EEPROM_ID_ATMEL_29LV_BV010A = 21,
    EEPROM_ID_ATMEL_49F512 = 22,
    EEPROM_ID_ATMEL_49F001 = 23,
    EEPROM_ID_ATMEL_49F001T = 24,
    EEPROM_ID_ATMEL_49F010 = 25,
    EEPROM_ID_ATMEL_AT25F512 = 26,
    EEPROM_ID_ATMEL_AT25F1024 = 27,
    EEPROM_ID_AMD_29LV010 = 28,
    EEPROM_ID_AMD_29LV001T = 29,
    EEPROM_ID_AMD_29LV001B = 30,
};
inline constexpr int kLastEepromId = EEPROM_ID_AMD_29LV001B;

// ---- Register window layout (byte offsets into the mapped register window) ----

inline constexpr DWORD kNvSettleRegister = 0x000200;   // read after each clock edge
inline constexpr DWORD kNvSerialControl = 0x001204;    // serial control register
inline constexpr DWORD kNvPromEnable = 0x001850;       // 0: PROM pins enabled, 1: disabled
inline constexpr DWORD kNvPromWindow = 0x300000;       // ROM byte a at kNvPromWindow + a

inline constexpr DWORD kPromPinsEnabled = 0;
inline constexpr DWORD kPromPinsDisabled = 1;

// Bits of the serial control register.
inline constexpr DWORD kSerialBypass = 0x01;      // bits 1..3 drive the part's lines
inline constexpr DWORD kSerialChipSelect = 0x02;  // active low: 0 selects the part
inline constexpr DWORD kSerialClock = 0x04;
inline constexpr DWORD kSerialDataOut = 0x08;     // to the part's data input
inline constexpr DWORD kSerialDataIn = 0x10;      // the part's data output (read only)
inline constexpr int kSerialDataInShift = 4;
inline constexpr int kSerialDataOutShift = 3;

// The PROM window: element a is ROM byte a. Valid while the card is mapped; reads and
// writes reach the part only while the PROM pins are enabled.
ByteView prom_window(Run& run);

// ---- PROM pins and the serial primitives ----

// Writes 0 to the PROM enable register and checks that it reads back 0; prints
// "Error: Could not enable the PROM pins!\n" and gives NVBOOL_False when it does not.
TX_NVBOOL enable_prom(Run& run, int nvchip_type);
// Writes 1 to the PROM enable register and reads it back; always NVBOOL_True.
TX_NVBOOL disable_prom(Run& run, int nvchip_type);

DWORD ReadControl(Run& run);
void WriteControl(Run& run, DWORD m_dwControl);
void AssertChipSelect(Run& run);
void DeassertChipSelect(Run& run);
void ClockBit(Run& run);
void SendSerialData(Run& run, BYTE byData);
BYTE ReceiveSerialData(Run& run);
void BypassEnable(Run& run);
void BypassDisable(Run& run);
// Polls status command 0x05 until bit 0 (busy) is clear, at most 1000 reads. Delays in
// microseconds; exactly 20 and exactly 2 are bus delays, others wait15microsec(n / 15).
// Prints "Exceeded maximum wait time to program a single page" and gives false when the
// part stayed busy.
bool WaitForReady(Run& run, int nInitialDelay, int nPollDelay);
// Polls the streamed status of command 0x9F until bit 0 (ready) is set, at most 1000 reads
// in one frame. The arguments are not used. False, after the same message, on a time-out.
bool WaitForReady1(Run& run, int nInitialDelay, int nPollDelay);

// ---- Identification ----

// One row of the identification table: a group of maker codes (unused slots 0), the
// device code, the message printed and the part.
struct EepromIdRow {
    std::array<BYTE, 3> makers;
    BYTE device;
    const char* message;
    TX_EEPROM_ID id;
};
// The rows in table order.
const EepromIdRow* eepromIdTable(int* count);
// The row for a maker and device code pair, or null.
const EepromIdRow* findEepromIdRow(BYTE manufacture_code, BYTE device_code);

// Reads the part's maker and device codes (parallel software ID, or the serial 0x15, 0xAB,
// 0x90 sequence when run.nv.chip_flag is 1), prints them and the part's message, and sets
// *id_p (EEPROM_ID_unknown with "Supported EEPROM not found.\n" when no row matches).
// NVBOOL_False only when the PROM pins cannot be switched.
TX_NVBOOL checkFOR_EEPROM(Run& run, int nvchip_type, TX_EEPROM_ID* id_p);

// ---- Erase and programming ----

// The programming algorithm a part calls for.
enum class EepromClass {
    None,               // unknown, or a part the driver cannot program
    AutoIncrement,      // A: serial, unprotect, erase 0x60, AAI program 0xAF
    ByteCommand,        // B: serial, erase 0x60..0xD0, byte program 0x10
    PageSerialErase62,  // C1: serial, erase 0x62, 128-byte page program 0x02
    PageSerialEraseC7,  // C2: serial, erase 0xC7, 128-byte page program 0x02
    ParallelPage,       // D: parallel 128-byte page write
    ParallelByte,       // E: parallel byte program after chip erase
};
EepromClass eeprom_class(TX_EEPROM_ID flash_type);

// The part's whole size in bytes, as its number says (512 Kbit or 1 Mbit); 0 when unknown.
DWORD eeprom_part_size(TX_EEPROM_ID flash_type);

// Programs ROM offsets start_offset .. start_offset + byte_count - 1 from inbuf and gives
// the number of bytes programmed (byte_count on success; 1 for an unknown part or when the
// PROM pins cannot be switched).
DWORD Pelquin_ProgramBuffer(Run& run, TX_EEPROM_ID flash_type, int nvchip_type,
                            const BYTE* inbuf, DWORD start_offset, int byte_count);
// One byte of a parallel part (PROM pins already enabled).
TX_NVBOOL Pelquin_ProgramByte(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, DWORD adr,
                              BYTE data_byte);
// One 128-byte page of a parallel page-write part at adr, a multiple of 128 (PROM pins
// already enabled).
TX_NVBOOL Pelquin_Program128ByteSector(Run& run, TX_EEPROM_ID flash_type, int nvchip_type,
                                       const BYTE* inbuf, DWORD adr);
// Erases a parallel part where it needs it before programming (serial parts erase inside
// Pelquin_ProgramBuffer). NVBOOL_False on failure.
TX_NVBOOL chip_erase(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, TX_NVBOOL forced);

// The check that must pass before anything is erased: a part that chip_erase erases and
// that is then programmed in whole 128-byte pages (W29EE011) refuses a byte count that is
// not a multiple of 128, with the page-boundary error line, instead of being left blank.
// NVBOOL_True for every other part and count. The program command calls it after the
// card-number check and before chip_erase.
TX_NVBOOL check_program_count(Run& run, TX_EEPROM_ID flash_type, int byte_count);

}  // namespace vorlex

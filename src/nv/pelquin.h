// The NVIDIA command driver: its command line, its console print and speaker tones, and the
// progress hook of the EEPROM routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/flashrom.h"
#include "nv/eeprom.h"

namespace vorlex {

struct Run;

enum TX_USERSIGNAL { US_init = 0, US_update = 1, US_deinit = 2 };

// Registers of the card's register window (byte offsets), read as 32-bit values.
inline constexpr std::uint32_t kRegBootStraps = 0x101000;
inline constexpr std::uint32_t kStrapSerialEeprom = 0x60000000;  // bits 29 and 30
inline constexpr std::uint32_t kRegHostClock = 0xC040;
inline constexpr std::uint32_t kHostClockKeepMask = 0xCFFFFFFF;  // clears bits 28 and 29

// Every tone of this path is 4000 Hz; error signals are 10 ms tones 300 ms apart, two for
// EEPROM, ROM and file-content errors and three for card-mapping and output-file errors.
inline constexpr unsigned kBeepHertz = 4000;
inline constexpr DWORD kErrorBeepMsecs = 10;
inline constexpr DWORD kErrorBeepGapMsecs = 300;
inline constexpr WORD kContentErrorBeeps = 2;
inline constexpr WORD kCardErrorBeeps = 3;
inline constexpr DWORD kSuccessBeepMsecs = 10;

// The driver: the unchanged command line, args[0] being the program name. 0 when the command
// completed (or none was given), 1 on a failure or after the usage text.
int pelquin(Run& run, const std::vector<std::string>& args);

// The mapped card's strap flag (serial or parallel EEPROM) into run.nv.
void readStrapFlag(Run& run);
// Clears the host clock override bits of the mapped card where the run asks it, keeping the
// value; restoreHostClock puts it back (an exit hook of every run that cleared it).
void saveAndClearHostClock(Run& run);
void restoreHostClock(Run& run);
// Right before the part is erased: its backup through the PROM window (app/flash_progress.h),
// named after the card at run.nv.busDeviceNo.
void backupNvPart(Run& run, TX_EEPROM_ID flash_type, WORD nvchip_type);

// Formats like printf and prints the whole text; returns its length.
WORD PELQUIN_PRINTF(Run& run, const char* msg, ...) __attribute__((format(printf, 2, 3)));

void beep(Run& run, DWORD duration_msecs);
void beep_progress(Run& run, DWORD duration_msecs);
void multibeep_err(Run& run, WORD numbeeps, DWORD duration_msecs, DWORD separation_msecs);
// Two or three error tones.
inline void contentErrorBeeps(Run& run) { multibeep_err(run, kContentErrorBeeps, kErrorBeepMsecs, kErrorBeepGapMsecs); }
inline void cardErrorBeeps(Run& run) { multibeep_err(run, kCardErrorBeeps, kErrorBeepMsecs, kErrorBeepGapMsecs); }

// Progress hook of erase and programming; it does nothing.
void user_signal(Run& run, TX_USERSIGNAL sig);

void display_warning(Run& run);
void display_usage(Run& run);

}  // namespace vorlex

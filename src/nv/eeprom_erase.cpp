// Erasing a parallel part before it is programmed: the JEDEC chip erase with a fixed wait,
// then the part's toggle bit confirms that the erase has finished (in the fast mode the
// toggle bit alone is waited for). Serial parts are erased inside Pelquin_ProgramBuffer; the self-erasing page-write parts
// need no erase.
#include "app/flash_progress.h"
#include "app/run.h"
#include "nv/eeprom_limits.h"
#include "nv/eeprom_program_internal.h"
#include "nv/pelquin.h"
#include "platform/console.h"
#include "platform/part_wait.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr BYTE kCmdEraseSetup = 0x80;
constexpr BYTE kCmdChipErase = 0x10;

constexpr int kLeadIn = 66666;  // wait15microsec units, about 1 s
constexpr int kLeadInCount = 3;
constexpr int kEraseSteps = 10;          // one dot and a click a step
constexpr int kSignalsPerStep = 5;
constexpr int kSignalInterval = 13333;   // wait15microsec units, about 200 ms
constexpr DWORD kClickMsec = 5;
constexpr DWORD kWarningToneMsec = 60;
constexpr BYTE kToggleBit = 0x40;          // DQ6 changes on every read while the part is busy
constexpr int kConfirmPollInterval = 66;   // wait15microsec units, about 1 ms

bool erasesItself(TX_EEPROM_ID flash_type) {
    switch (flash_type) {
    case EEPROM_ID_SST_29EE512:
    case EEPROM_ID_SST_29LE_VE512:
    case EEPROM_ID_SST_29EE010:
    case EEPROM_ID_SST_29LE_VE010:
    case EEPROM_ID_ATMEL_29C512:
    case EEPROM_ID_ATMEL_29LV512:
        return true;
    default:
        return false;
    }
}

// Whether the part has left its erase: two reads in a row with the same toggle bit. Polled
// for at most the part's datasheet maximum, every millisecond, or back to back in the fast
// mode.
bool eraseFinished(Run& run, TX_EEPROM_ID flash_type) {
    const std::uint32_t limit = eepromLimits(flash_type).chipEraseUs;
    PartWait wait(run, limit != 0 ? limit : kChipEraseFallbackUs);
    const ByteView prom = prom_window(run);
    const bool fast = run.platform.fastMode();
    for (;;) {
        const BYTE first = prom[0];
        const BYTE second = prom[0];
        if (((first ^ second) & kToggleBit) == 0) return true;
        if (wait.expired()) return false;
        if (!fast) wait.pause(kConfirmPollInterval);
    }
}

// One dot and a click a second of the fixed wait; the fast mode gives the same dots and
// clicks once the part has finished.
void eraseProgress(Run& run, TX_EEPROM_ID flash_type, bool waiting) {
    for (int step = 0; step < kEraseSteps; ++step) {
        for (int i = 0; i < kSignalsPerStep; ++i) {
            user_signal(run, US_update);
            progressErasing(run, eeprom_part_size(flash_type));
            if (waiting) wait15microsec(run, kSignalInterval);
        }
        PELQUIN_PRINTF(run, ".");
        cflush(run);
        beep_progress(run, kClickMsec);
    }
}

}  // namespace

bool erasedByChipErase(Run& run, TX_EEPROM_ID flash_type) {
    if (eeprom_class(flash_type) == EepromClass::None || erasesItself(flash_type)) return false;
    return run.nv.chip_flag != 1;
}

TX_NVBOOL chip_erase(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, TX_NVBOOL forced) {
    if (eeprom_class(flash_type) == EepromClass::None) return NVBOOL_False;
    if (erasesItself(flash_type) && forced == NVBOOL_False) {
        PELQUIN_PRINTF(run, "Software EEPROM erase unnecessary.\n");
        return NVBOOL_True;
    }
    if (run.nv.chip_flag == 1) return NVBOOL_True;

    PELQUIN_PRINTF(run, "\nThe screen will go *BLANK* for about 10 seconds during software EEPROM erase\n");
    beep_progress(run, kWarningToneMsec);
    for (int i = 0; i < kLeadInCount; ++i) wait15microsec(run, kLeadIn);
    if (enable_prom(run, nvchip_type) == NVBOOL_False) return NVBOOL_False;

    // The last moment a stop request leaves the part untouched: after the lead-in, right
    // before the erase's first cycle.
    stopIfInterruptedBeforeFirstCommand(run, nvchip_type);
    jedecCommand(run, kCmdEraseSetup);
    jedecCommand(run, kCmdChipErase);
    const bool fast = run.platform.fastMode();
    // A fixed wait, meant to be long enough for the slowest part's chip erase; it is not for
    // every part (an AT49F takes about as long), so the part itself is asked afterwards and
    // programming never meets a part still erasing.
    if (!fast) eraseProgress(run, flash_type, true);
    const bool finished = eraseFinished(run, flash_type);
    if (fast) eraseProgress(run, flash_type, false);
    if (disable_prom(run, nvchip_type) == NVBOOL_False || !finished) return NVBOOL_False;
    progressErased(run, eeprom_part_size(flash_type));
    PELQUIN_PRINTF(run, "\nSoftware EEPROM erase finished.\n");
    return NVBOOL_True;
}

}  // namespace vorlex

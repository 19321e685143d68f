// Programming the EEPROM: the class dispatch of Pelquin_ProgramBuffer, the progress ticks,
// and the parallel parts' byte program and 128-byte page write through the PROM window. In
// the fast mode the parallel parts are polled back to back (data polling on the byte or the
// page's last byte) for at most their datasheet maximum, the default's time-out where the
// datasheet gives none, and the page-write lead-in is left out.
#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "nv/eeprom_limits.h"
#include "nv/eeprom_program_internal.h"
#include "nv/pelquin.h"
#include "platform/console.h"
#include "platform/part_wait.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

// JEDEC command cycles.
constexpr DWORD kUnlock1 = 0x5555;
constexpr DWORD kUnlock2 = 0x2AAA;
constexpr BYTE kUnlockData1 = 0xAA;
constexpr BYTE kUnlockData2 = 0x55;
constexpr BYTE kCmdProgram = 0xA0;  // byte program, or page load on page-write parts

constexpr int kByteProgramSettle = 3;      // wait15microsec units before the first read
constexpr int kMaxPolls = 1000;
constexpr int kPagePollInterval = 13;      // wait15microsec units, about 195 us
constexpr unsigned kPagePollLimitMsec = 195;  // 1000 polls of 195 us, as reported
constexpr int kPageWriteLeadIn = 66666;    // wait15microsec units, about 1 s
constexpr int kPageWriteLeadInCount = 3;

constexpr std::uint32_t kMicrosecondsPerUnit = 15;
// The default algorithms' time-outs: the settle and 1000 polls of one unit for a byte, 1000
// polls of 195 us for a page.
constexpr std::uint32_t kByteTimeoutUs = (kByteProgramSettle + kMaxPolls) * kMicrosecondsPerUnit;
constexpr std::uint32_t kPageTimeoutUs = kMaxPolls * kPagePollInterval * kMicrosecondsPerUnit;

// The datasheet maximum, or the default's time-out where there is none.
std::uint32_t boundOr(std::uint32_t datasheetMax, std::uint32_t timeout) {
    return datasheetMax != 0 && datasheetMax < timeout ? datasheetMax : timeout;
}

constexpr int kTickBytes = 2048;
constexpr int kTickPages = 16;

void tick(Run& run) {
    PELQUIN_PRINTF(run, ".");
    cflush(run);
    user_signal(run, US_update);
}

// Runs with the PROM pins enabled again after the lead-in; gives the bytes of the pages
// completed.
DWORD programParallelPages(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, const BYTE* inbuf,
                           DWORD start_offset, int byte_count) {
    int buff_count = 0;
    while (buff_count < byte_count) {
        if (Pelquin_Program128ByteSector(run, flash_type, nvchip_type, inbuf + buff_count,
                                         start_offset + static_cast<DWORD>(buff_count)) == NVBOOL_False) {
            cputs(run, "ERROR! 128 byte Sector programming failed ... Aborting.\n");
            break;
        }
        buff_count += kPageSize;
        progressProgramming(run, static_cast<std::uint32_t>(buff_count), static_cast<std::uint32_t>(byte_count));
        tickPerPage(run);
    }
    return static_cast<DWORD>(buff_count);
}

DWORD programParallelBytes(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, const BYTE* inbuf,
                           DWORD start_offset, int byte_count) {
    int buff_count = 0;
    while (buff_count < byte_count) {
        if (Pelquin_ProgramByte(run, flash_type, nvchip_type, start_offset + static_cast<DWORD>(buff_count),
                                inbuf[buff_count]) == NVBOOL_False) {
            cputs(run, "ERROR! Byte programming failed ... Aborting.\n");
            break;
        }
        buff_count += 1;
        progressProgramming(run, static_cast<std::uint32_t>(buff_count), static_cast<std::uint32_t>(byte_count));
        tickPerByte(run);
    }
    return static_cast<DWORD>(buff_count);
}

}  // namespace

void tickEvery2048(Run& run) {
    int& counter = run.nv.eeprom.user_update_frequency;
    ++counter;
    if (counter % kTickBytes == 0) tick(run);
}

void tickPerPage(Run& run) {
    int& counter = run.nv.eeprom.user_update_frequency;
    counter %= kTickPages;
    if (counter == 0) tick(run);
    ++counter;
}

void tickPerByte(Run& run) {
    int& counter = run.nv.eeprom.user_update_frequency;
    counter %= kTickBytes;
    if (counter == 0) tick(run);
    ++counter;
}

void stopIfInterruptedBeforeFirstCommand(Run& run, int nvchip_type) {
    if (!run.platform.interruptPending()) return;
    disable_prom(run, nvchip_type);
    stopIfInterruptedBeforeWriting(run);
}

void jedecCommand(Run& run, BYTE command) {
    const ByteView prom = prom_window(run);
    prom[kUnlock1] = kUnlockData1;
    prom[kUnlock2] = kUnlockData2;
    prom[kUnlock1] = command;
}

TX_NVBOOL Pelquin_ProgramByte(Run& run, TX_EEPROM_ID flash_type, int /*nvchip_type*/, DWORD adr,
                              BYTE data_byte) {
    if (flash_type == EEPROM_ID_unknown) return NVBOOL_False;
    const ByteView prom = prom_window(run);
    jedecCommand(run, kCmdProgram);
    prom[adr] = data_byte;
    BYTE last = 0;
    if (run.platform.fastMode()) {
        PartWait wait(run, boundOr(eepromLimits(flash_type).byteProgramUs, kByteTimeoutUs));
        do {
            last = prom[adr];
            if (last == data_byte) return NVBOOL_True;
        } while (!wait.expired());
    } else {
        wait15microsec(run, kByteProgramSettle);
        for (int poll = 0; poll < kMaxPolls; ++poll) {
            if (poll > 0) wait15microsec(run, 1);
            last = prom[adr];
            if (last == data_byte) return NVBOOL_True;
        }
    }
    cprintf(run, "failure at 0x%04x, expected 0x%02x, got 0x%02x\n", static_cast<unsigned>(adr),
            static_cast<unsigned>(data_byte), static_cast<unsigned>(last));
    return NVBOOL_False;
}

TX_NVBOOL Pelquin_Program128ByteSector(Run& run, TX_EEPROM_ID flash_type, int /*nvchip_type*/,
                                       const BYTE* inbuf, DWORD adr) {
    if (flash_type == EEPROM_ID_unknown) return NVBOOL_False;
    const ByteView prom = prom_window(run);
    jedecCommand(run, kCmdProgram);
    // Back to back: the part starts its write cycle when the loads pause.
    for (int i = 0; i < kPageSize; ++i) prom[adr + static_cast<DWORD>(i)] = inbuf[i];
    const DWORD last = adr + kPageSize - 1;
    bool done = false;
    if (run.platform.fastMode()) {
        PartWait wait(run, boundOr(eepromLimits(flash_type).pageWriteUs, kPageTimeoutUs));
        do {
            done = static_cast<BYTE>(prom[last]) == inbuf[kPageSize - 1];
        } while (!done && !wait.expired());
    } else {
        for (int poll = 0; poll < kMaxPolls && !done; ++poll) {
            if (poll > 0) wait15microsec(run, kPagePollInterval);
            done = static_cast<BYTE>(prom[last]) == inbuf[kPageSize - 1];
        }
    }
    if (!done) {
        cprintf(run, "\nError: Exceeded Max wait time to program a single page: %u msec\n", kPagePollLimitMsec);
        return NVBOOL_False;
    }
    for (int i = 0; i < kPageSize; ++i) {
        if (static_cast<BYTE>(prom[adr + static_cast<DWORD>(i)]) != inbuf[i]) {
            cputs(run, "\nError: Miscompare in 128 byte page-mode programming.\n");
            return NVBOOL_False;
        }
    }
    return NVBOOL_True;
}

DWORD Pelquin_ProgramBuffer(Run& run, TX_EEPROM_ID flash_type, int nvchip_type, const BYTE* inbuf,
                            DWORD start_offset, int byte_count) {
    if (flash_type == EEPROM_ID_unknown) return 1;
    const EepromClass cls = eeprom_class(flash_type);
    if (cls == EepromClass::None) {
        // A part the driver cannot program: nothing is written.
        return disable_prom(run, nvchip_type) == NVBOOL_False ? 1 : 0;
    }
    if (enable_prom(run, nvchip_type) == NVBOOL_False) return 1;
    PELQUIN_PRINTF(run, "\nThe screen will go *BLANK* for several seconds during EEPROM write.\n");
    beep_progress(run, 60);

    DWORD buff_count = 0;
    // Unless chip_erase erased the part already, its first command is sent below: a stop
    // request is honoured right before it, after every wait and check that comes first.
    const bool untouched = !erasedByChipErase(run, flash_type);
    const auto lastMomentToStop = [&] {
        if (untouched) stopIfInterruptedBeforeFirstCommand(run, nvchip_type);
    };
    // The serial classes erase the part first, inside their routines.
    const bool serial = cls == EepromClass::AutoIncrement || cls == EepromClass::ByteCommand ||
                        cls == EepromClass::PageSerialErase62 || cls == EepromClass::PageSerialEraseC7;
    if (serial) {
        lastMomentToStop();
        progressErasing(run, eeprom_part_size(flash_type));
    }
    switch (cls) {
    case EepromClass::AutoIncrement:
        buff_count = programAutoIncrement(run, inbuf, start_offset, byte_count);
        break;
    case EepromClass::ByteCommand:
        buff_count = programByteCommand(run, inbuf, start_offset, byte_count);
        break;
    case EepromClass::PageSerialErase62:
    case EepromClass::PageSerialEraseC7:
        buff_count = programSerialPages(run, cls == EepromClass::PageSerialErase62, inbuf, start_offset,
                                        byte_count);
        break;
    case EepromClass::ParallelPage:
        if (!run.platform.fastMode())
            for (int i = 0; i < kPageWriteLeadInCount; ++i) wait15microsec(run, kPageWriteLeadIn);
        if (enable_prom(run, nvchip_type) == NVBOOL_False) return 1;
        if (byte_count % kPageSize != 0) {
            cputs(run, "ERROR! Call to program a buffer NOT on 128 byte boundary ... Aborting.\n");
            disable_prom(run, nvchip_type);
            return 0;
        }
        lastMomentToStop();
        buff_count = programParallelPages(run, flash_type, nvchip_type, inbuf, start_offset, byte_count);
        break;
    case EepromClass::ParallelByte:
        lastMomentToStop();
        buff_count = programParallelBytes(run, flash_type, nvchip_type, inbuf, start_offset, byte_count);
        break;
    case EepromClass::None:
        break;
    }
    if (disable_prom(run, nvchip_type) == NVBOOL_False) return 1;
    return buff_count;
}

TX_NVBOOL check_program_count(Run& run, TX_EEPROM_ID flash_type, int byte_count) {
    const bool erasedFirst =
        eeprom_class(flash_type) == EepromClass::ParallelPage && erasedByChipErase(run, flash_type);
    if (erasedFirst && byte_count % kPageSize != 0) {
        cputs(run, "ERROR! Call to program a buffer NOT on 128 byte boundary ... Aborting.\n");
        return NVBOOL_False;
    }
    return NVBOOL_True;
}

}  // namespace vorlex

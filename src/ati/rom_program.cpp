// Programming a parallel part, comparing it, probing its write protection and checking an
// image. In the fast mode the erase and program routines wait for the part by its own
// status, back to back: the toggle bit after a chip erase (then the identifier, as without
// it), data polling on a byte and on a page's last byte; each wait bounded by the part's
// datasheet maximum, never longer than the default algorithm's own time-out.
#include <new>
#include <vector>

#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "ati/fast_wait.h"
#include "ati/flash_limits.h"
#include "ati/rom_commands.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr WORD kAmicA290011 = 0xA137;    // maker 0x37, device 0xA1: erases on a fixed wait
constexpr int kOneSecondUnits = 66666;   // wait15microsec units of about 1 s
constexpr int kFifthSecondUnits = 13333; // about 200 ms
constexpr int kAmicPreWaits = 3;
constexpr int kAmicEraseDots = 10;
constexpr int kAmicWaitsPerDot = 5;
constexpr unsigned kEraseSetupMs = 50;
constexpr unsigned kEraseFirstWaitMs = 500;
constexpr unsigned kErasePollMs = 50;
constexpr DWORD kEraseLimitUnits = 910;  // 10 s
constexpr int kProgramSettleUnits = 3;
constexpr int kProgramPolls = 1000;
constexpr DWORD kInvertedByteLimitUnits = 45;  // about 0.5 s
constexpr DWORD kPageLimitUnits = 91;          // 1 s
constexpr unsigned kPagePollMs = 1;
constexpr unsigned kLockSettleMs = 250;
constexpr unsigned kLockRecheckMs = 100;
constexpr DWORD kLockProbeStep = 3;
constexpr DWORD kRestorePageDefault = 128;
constexpr int kRestorePolls = 1000;
constexpr DWORD kLow16 = 0xFFFF;
constexpr BYTE kToggleBit = 0x40;  // DQ6 changes on every read while the part is busy

constexpr std::uint32_t kMicrosecondsPerUnit = 15;
// The default algorithms' time-outs in microseconds: the settle and 1000 polls of one
// 15-us unit for a byte; the erase's first wait and its limit; the inverted board's byte
// limit; a page's second.
constexpr std::uint32_t kByteTimeoutUs = (kProgramSettleUnits + kProgramPolls) * kMicrosecondsPerUnit;
constexpr std::uint32_t kEraseTimeoutUs = kEraseFirstWaitMs * 1000 + clockUnitsToUs(kEraseLimitUnits);
constexpr std::uint32_t kAmicEraseWaitUs =
    static_cast<std::uint32_t>(kAmicEraseDots * kAmicWaitsPerDot * kFifthSecondUnits) * kMicrosecondsPerUnit;
constexpr std::uint32_t kInvertedByteTimeoutUs = clockUnitsToUs(kInvertedByteLimitUnits);
constexpr std::uint32_t kPageTimeoutUs = clockUnitsToUs(kPageLimitUnits);

BYTE complement(BYTE b) { return static_cast<BYTE>(~b); }

bool fast(Run& run) { return run.platform.fastMode(); }

// Waits until the byte reads back as value: in the fast mode back to back for at most
// boundUs, otherwise the settle and up to 1000 polls a 15-us unit apart.
bool awaitByte(Run& run, ByteView rom, DWORD i, BYTE value, std::uint32_t boundUs) {
    if (fast(run)) {
        FastWait wait(run, boundUs);
        do {
            if (rom[i] == value) return true;
        } while (!wait.expired());
        return false;
    }
    wait15microsec(run, kProgramSettleUnits);
    for (int poll = 0; poll < kProgramPolls && rom[i] != value; ++poll) wait15microsec(run, 1);
    return rom[i] == value;
}

// One byte-program sequence and the wait until the byte reads back.
bool programByte(Run& run, ByteView rom, DWORD i, BYTE value, std::uint32_t boundUs) {
    jedecCommand(run, rom, kJedecByteProgram);
    rom[i] = value;
    return awaitByte(run, rom, i, value, boundUs);
}

// Whether the part has left its erase: two reads in a row with the same toggle bit, read
// back to back for at most boundUs.
bool toggleSettled(Run& run, ByteView rom, std::uint32_t boundUs) {
    FastWait wait(run, boundUs);
    for (;;) {
        const BYTE first = readFlash(run, rom, 0);
        const BYTE second = readFlash(run, rom, 0);
        if (((first ^ second) & kToggleBit) == 0) return true;
        if (wait.expired()) return false;
    }
}

// The end of a chip erase as the part shows it: in the fast mode the toggle bit (for at
// most the datasheet maximum), then the identifier read back to back, as the default
// algorithm reads it every 50 ms after its first wait, each for at most the default's
// time-out. False when the erase did not end in time.
bool awaitErase(Run& run, ByteView rom, WORD id, DWORD partSize, WORD (*identify)(Run&, ByteView)) {
    if (fast(run)) {
        if (!toggleSettled(run, rom, fastBound(parallelFlashLimits(id).chipEraseUs, kEraseTimeoutUs))) return false;
        FastWait confirm(run, kEraseTimeoutUs);
        while (identify(run, rom) != id) {
            if (confirm.expired()) return false;
            progressErasing(run, partSize);
        }
        return true;
    }
    delay(run, kEraseFirstWaitMs);
    const DWORD start = clock91(run);
    while (identify(run, rom) != id) {
        if (clock91(run) - start > kEraseLimitUnits) return false;
        progressErasing(run, partSize);
        delay(run, kErasePollMs);
    }
    return true;
}

// The window offset of ROM offset x: the low 16 bits in the current wiring, the rest kept.
DWORD windowOffset(Run& run, DWORD x) { return (x & ~kLow16) | remappedOffset(run, x & kLow16); }

// The command sequence of inverted wiring: every address and data byte complemented.
void invertedCommand(Run& run, ByteView rom, BYTE command) {
    writeFlash(run, rom, ~kUnlock1 & kLow16, complement(kUnlockData1));
    writeFlash(run, rom, ~kUnlock2 & kLow16, complement(kUnlockData2));
    writeFlash(run, rom, ~kUnlock1 & kLow16, complement(command));
}

void settle(Run& run) {
    for (int i = 0; i < run.config.delaycount; ++i) clock91(run);
}

}  // namespace

DWORD ByteProgramRange(Run& run, ByteView rom, const BYTE* data, DWORD first, DWORD end, WORD id) {
    const std::uint32_t bound = fastBound(parallelFlashLimits(id).byteProgramUs, kByteTimeoutUs);
    for (DWORD i = first; i < end; ++i) {
        progressProgramming(run, i - first, end - first);
        if (rom[i] == data[i]) continue;
        if (!programByte(run, rom, i, data[i], bound)) return i | kProgramByteFailed;
    }
    progressProgramming(run, end - first, end - first);
    return end;
}

DWORD ByteProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id, DWORD startaddr) {
    const bool amic = id == kAmicA290011;
    if (amic)
        for (int i = 0; i < kAmicPreWaits; ++i) wait15microsec(run, kOneSecondUnits);
    // The last moment a stop request leaves the part untouched: right before its first command.
    stopIfInterruptedBeforeWriting(run);
    jedecCommand(run, rom, kJedecEraseSetup);
    // The six cycles of the erase need no pause between them; the fast mode leaves it out.
    if (!amic && !fast(run)) delay(run, kEraseSetupMs);
    jedecCommand(run, rom, kJedecChipErase);
    const DWORD partSize = RomSize(run, id);
    if (amic) {
        // This part is never asked for its identifier after the erase: a fixed wait, or in the
        // fast mode its toggle bit for as long, then programming whatever it showed.
        if (fast(run)) {
            progressErasing(run, partSize);
            (void)toggleSettled(run, rom, fastBound(parallelFlashLimits(id).chipEraseUs, kAmicEraseWaitUs));
        }
        cputs(run, "Please wait ");
        for (int dot = 0; dot < kAmicEraseDots; ++dot) {
            cputs(run, ".");
            cflush(run);
            for (int i = 0; i < kAmicWaitsPerDot; ++i) {
                progressErasing(run, partSize);
                if (!fast(run)) wait15microsec(run, kFifthSecondUnits);
            }
        }
        cputs(run, "\n");
    } else {
        progressErasing(run, partSize);
        if (!awaitErase(run, rom, id, partSize, RomID)) return kProgramEraseTimeout;
    }
    progressErased(run, partSize);
    const DWORD result = ByteProgramRange(run, rom, data, startaddr, len, id);
    return result >= kProgramErrorLimit ? result : len;
}

DWORD ByteProgram_invert(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id) {
    const auto inverted = [&](BYTE command) { invertedCommand(run, rom, command); };
    stopIfInterruptedBeforeWriting(run);  // right before the part's first command
    inverted(kJedecEraseSetup);
    if (!fast(run)) delay(run, kEraseSetupMs);
    inverted(kJedecChipErase);
    const DWORD partSize = RomSize(run, id);
    progressErasing(run, partSize);
    if (!awaitErase(run, rom, id, partSize, RomID_invert)) return kProgramEraseTimeout;
    progressErased(run, partSize);
    const std::uint32_t bound = fastBound(parallelFlashLimits(id).byteProgramUs, kInvertedByteTimeoutUs);
    for (DWORD i = 0; i < len; ++i) {
        progressProgramming(run, i, len);
        if (rom[i] == data[i]) continue;
        inverted(kJedecByteProgram);
        rom[i] = complement(data[i]);
        if (fast(run)) {
            FastWait wait(run, bound);
            while (rom[i] != data[i])
                if (wait.expired()) return i | kProgramByteFailed;
            continue;
        }
        const DWORD began = clock91(run);
        while (rom[i] != data[i])
            if (clock91(run) - began > kInvertedByteLimitUnits) return i | kProgramByteFailed;
    }
    return len;
}

DWORD SegProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, DWORD romsize, DWORD sectorsize,
                 bool inverted, WORD id) {
    stopIfInterruptedBeforeWriting(run);  // the first page's protected sequence follows at once
    cputs(run, "THIS IS SEGMENT PROGRAM");
    // Inverted wiring: the protection sequence and the bytes go out complemented.
    const auto protect = [&] {
        if (inverted) invertedCommand(run, rom, kJedecByteProgram);
        else jedecCommand(run, rom, kJedecByteProgram);
    };
    // Whether every byte of the page at a reads back as data.
    const auto pageReadsBack = [&](DWORD a) {
        DWORD differing = 0;
        for (DWORD x = a; x < a + sectorsize; ++x) {
            const DWORD o = windowOffset(run, x);
            if (rom[o] != data[o]) ++differing;
        }
        return differing == 0;
    };
    const bool quick = fast(run);
    const std::uint32_t bound = fastBound(parallelFlashLimits(id).pageWriteUs, kPageTimeoutUs);
    DWORD total = 0;
    int budget = run.config.errorcount;
    for (DWORD a = 0; a < romsize; a += sectorsize) {
        if (windowOffset(run, a) >= len) continue;
        for (;;) {
            // The fast mode loads the page back to back, well inside any byte-load limit.
            protect();
            if (!quick) settle(run);
            for (DWORD x = a; x < a + sectorsize; ++x) {
                const DWORD o = windowOffset(run, x);
                rom[o] = inverted ? complement(data[o]) : data[o];
                if (!quick) settle(run);
            }
            bool written = false;
            if (quick) {
                // Data polling on the last byte loaded; once it reads back, the whole page.
                const DWORD last = windowOffset(run, a + sectorsize - 1);
                FastWait wait(run, bound);
                do {
                    written = rom[last] == data[last] && pageReadsBack(a);
                } while (!written && !wait.expired());
            } else {
                const DWORD start = clock91(run);
                while (!written) {
                    if (clock91(run) - start > kPageLimitUnits) break;
                    written = pageReadsBack(a);
                    if (!written) delay(run, kPagePollMs);
                }
            }
            if (written) break;
            if (--budget <= 0) return total | kProgramPageBudgetUsed;
        }
        total += sectorsize;
        progressProgramming(run, a + sectorsize, romsize);
    }
    return total;
}

DWORD RomProgram(Run& run, ByteView rom, const BYTE* data, DWORD len, WORD id, int mac, DWORD start) {
    const DWORD size = RomSize(run, id);
    if (size == 0) return 0;
    const DWORD segsize = RomSegSize(run, id);
    if (segsize != 0) return SegProgram(run, rom, data, len, size, segsize, mac == kModeInverted, id);
    if (mac == kModeInverted) return ByteProgram_invert(run, rom, data, len, id);
    return ByteProgram(run, rom, data, len, id, start);
}

DWORD RomCompare(ByteView rom, const BYTE* data, DWORD len) {
    for (DWORD i = 0; i < len; ++i)
        if (rom[i] != data[i]) return i;
    return len;
}

DWORD RomChecklock(Run& run, ByteView rom, DWORD len, DWORD pageSize, bool inverted) {
    // What to write for the part to receive value.
    const auto sent = [inverted](BYTE value) { return inverted ? complement(value) : value; };
    // A plain write that a page-write part takes rewrites its whole page, so the copy (and
    // what is put back) reaches to the end of the page the range ends in.
    const std::uint64_t cover = pageCoverEnd(len, pageSize);
    if (cover > kRomWindowSize) return 0;  // pages past the window could not be put back
    const auto span = static_cast<DWORD>(cover);
    std::vector<BYTE> copy;
    try {
        copy.resize(span);
    } catch (const std::bad_alloc&) {
        return 0;  // without a copy nothing may be written: the lock cannot be shown
    }
    for (DWORD i = 0; i < span; ++i) copy[i] = rom[i];
    delay(run, kLockSettleMs);
    for (DWORD i = 0; i < len; i += kLockProbeStep) {
        rom[i] = sent(complement(copy[i]));
        clock91(run);
    }
    delay(run, kLockSettleMs);
    DWORD n = RomCompare(rom, copy.data(), len);
    if (n >= len) {
        delay(run, kLockRecheckMs);
        n = RomCompare(rom, copy.data(), len);
    }
    if (n >= len) return 1;
    // The part took the plain writes: put every changed block back the same way, whole
    // pages at a time, and wait for each to read back.
    const DWORD block = pageSize ? pageSize : kRestorePageDefault;
    for (DWORD a = 0; a < span; a += block) {
        const DWORD end = a + block < span ? a + block : span;
        if (RomCompare(rom + a, copy.data() + a, end - a) == end - a) continue;
        for (DWORD i = a; i < end; ++i) rom[i] = sent(copy[i]);
        for (int poll = 0; poll < kRestorePolls && RomCompare(rom + a, copy.data() + a, end - a) != end - a; ++poll)
            delay(run, kPagePollMs);
    }
    return 0;
}

DWORD RomFileCheck(const BYTE* data) {
    if (data[0] != 0x55) return 1;
    if (data[1] != 0xAA) return 2;
    if (data[2] == 0) return 3;
    BYTE sum = 0;
    const DWORD length = static_cast<DWORD>(data[2]) * 512;
    for (DWORD i = 0; i < length; ++i) sum = static_cast<BYTE>(sum + data[i]);
    return sum != 0 ? 4 : 0;
}

const char* RomFileCheckMessage(DWORD result) {
    if (result == 0) return nullptr;
    if (result <= 2) return "55AA not found in rom file.\n";
    if (result == 3) return "Length in ROM header = 0 in rom file\n";
    return "Rom file data checksum error.\n";
}

}  // namespace vorlex

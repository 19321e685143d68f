#include "ati/restore_part.h"

#include <cstdio>

#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/program_session.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr unsigned kAfterProgramMs = 300;  // the settle time the program commands give the part
constexpr int kDeviceShift = 3;            // the adapter table keeps the slot as device x 8
constexpr int kProgramErrorShift = 24;     // the error code in the top byte of a program result
constexpr std::size_t kLineRoom = 96;

// The adapter table's entry of the card at bus and slot; nothing when it has none.
std::optional<int> adapterAt(Run& run, std::uint8_t bus, std::uint8_t slot) {
    FindAdapter(run);
    const AtiState& s = run.ati;
    for (int n = 0; n < s.na; ++n)
        if (s.bus[n] == bus && s.dev[n] >> kDeviceShift == slot) return n;
    return std::nullopt;
}

PartRestore refused(std::string why) {
    PartRestore result;
    result.refusal = std::move(why);
    return result;
}

// Erases and programs the parallel part without writing the kept range. A chip erase takes
// the whole part, so there the range is put back by byte programming with its own bytes, as
// -p puts back what lies past the image; a page-write part erases page by page, so the pages
// of the range are left out (the range ends the part, as the caller made sure).
void programParallel(Run& run, ByteView rom, std::vector<BYTE>& data, WORD id, const std::optional<KeptRange>& kept,
                     PartRestore& result) {
    const auto partSize = static_cast<DWORD>(data.size());
    const bool pageWrite = RomSegSize(run, id) != 0;
    DWORD outcome = 0;
    {
        const ProgressScope progress(run);
        if (!kept) {
            outcome = RomProgram(run, rom, data.data(), partSize, id, 0, 0);
        } else {
            outcome = RomProgram(run, rom, data.data(), kept->first, id, 0, 0);
            if (outcome < kProgramErrorLimit)
                outcome = pageWrite ? partSize : ByteProgramRange(run, rom, data.data(), kept->first, partSize, id);
        }
    }
    // The page-write routine starts a line of its own; the caller's lines start on the next.
    if (pageWrite) cputs(run, "\n");
    result.programmed = outcome & kProgramCountMask;
    if (outcome >= kProgramErrorLimit) {
        char line[kLineRoom];
        std::snprintf(line, sizeof line, "write error %02X after %u of %u bytes", outcome >> kProgramErrorShift,
                      static_cast<unsigned>(result.programmed), static_cast<unsigned>(partSize));
        result.writeFailure = line;
        return;
    }
    result.programmed = partSize;
    delay(run, kAfterProgramMs);
    result.locked = RomChecklock(run, rom, partSize, RomSegSize(run, id)) != 0;
    delay(run, kAfterProgramMs);
}

// The parallel part of the open session, identified as -p identifies it.
void restoreParallel(Run& run, ProgramSession& session, const std::vector<BYTE>& image,
                     const std::optional<KeptRange>& kept, AfterBackup afterBackup, PartRestore& result) {
    const ByteView rom = session.rom();
    session.enableWrites();
    const WORD id = RomIdentify(run, rom, false);
    const DWORD partSize = RomSize(run, id);
    if (partSize != image.size()) {
        result.refusal = "the part answers " +
                         std::string(partSize == 0 ? "no identification quendrix.cfg knows" : "as a part of another size") +
                         " now";
        return;
    }
    if (std::string why = romEntryRefusal(run, id, partSize); !why.empty()) {
        result.refusal = why;
        return;
    }
    // The page-write routine writes the pages from the part's start up to a length: pages
    // past the kept range could only be written with it.
    if (kept && RomSegSize(run, id) != 0 && kept->end != partSize) {
        result.refusal = "its part is written page by page from its start, and bytes past its HDCP kilobyte could "
                         "not be written without it";
        return;
    }
    std::vector<BYTE> data = image;
    // The kept range is programmed with the card's own bytes, whatever the file holds there.
    if (kept)
        for (DWORD i = kept->first; i < kept->end; ++i) data[i] = rom[i];
    stopIfInterruptedBeforeWriting(run);
    session.backupBeforeErase(partSize);
    afterBackup(run);
    programParallel(run, rom, data, id, kept, result);
    RomWriteDisable(run, session.reg(), session.definition());
}

// The serial part of the open session, identified and written as the serial -p does: the
// families whose write erases the whole part get the kept range back with their own bytes,
// the others are written below it (it is the part's top kilobyte).
void restoreSerial(Run& run, ProgramSession& session, const std::vector<BYTE>& image,
                   const std::optional<KeptRange>& kept, AfterBackup afterBackup, PartRestore& result) {
    const RegView reg32 = session.reg();
    const ByteView rom = session.rom();
    read_hwchipid(run, session.bus(), session.device());
    session.enableWrites();
    int romid = static_cast<int>(romStrapCode(reg32));
    if (!SFIdentify(run, reg32, rom, romid)) {
        result.refusal = "its serial part stayed busy when it was identified";
        return;
    }
    if (romid == kRomM25P05Alt) romid = kRomM25P05Id;
    if (romid <= kRomNoSerialAbove) {
        result.refusal = "no serial part answers its identification";
        return;
    }
    const DWORD partSize = Get_RomSFSize(static_cast<WORD>(romid));
    if (partSize != image.size()) {
        result.refusal = "its serial part answers as a part of another size now";
        return;
    }
    std::vector<BYTE> data = image;
    DWORD writeLength = partSize;
    if (kept) {
        if (kept->end != partSize) {
            result.refusal = "its HDCP kilobyte is not the part's top kilobyte";
            return;
        }
        for (DWORD i = kept->first; i < kept->end; ++i) data[i] = rom[i];
        if (!SFWriteErases(romid)) writeLength = kept->first;
    }
    stopIfInterruptedBeforeWriting(run);
    session.backupBeforeErase(partSize);
    afterBackup(run);
    // The last moment a stop request leaves the part untouched: the routine's first command
    // follows at once.
    stopIfInterruptedBeforeWriting(run);
    const char* writeText = nullptr;
    const char* disableText = nullptr;
    {
        const ProgressScope progress(run);
        writeText = SFWriteRoutineFor(romid)(run, reg32, rom, data.data(), writeLength);
        disableText = SFWriteDisableRoutineFor(romid)(run, reg32, rom);
        SFReadEnable(run, reg32);
    }
    if (writeText != nullptr) {
        result.writeFailure = writeText;
        return;
    }
    result.programmed = partSize;
    result.locked = disableText == nullptr;
    if (disableText != nullptr) result.lockFailure = disableText;
}

}  // namespace

PartRestore restoreAtiPart(Run& run, std::uint8_t bus, std::uint8_t slot, const std::vector<BYTE>& image,
                           const std::optional<KeptRange>& kept, AfterBackup afterBackup) {
    const std::optional<int> anum = adapterAt(run, bus, slot);
    if (!anum) return refused("the program's adapter table has no ATI card at that place");
    ASICINFO* info = adapterDefinition(run, *anum);
    if (info == nullptr) return refused("the card has no definition in quendrix.cfg");
    AtiState& s = run.ati;
    s.rtype = CheckParSer(run, s.bus[*anum], s.dev[*anum]);

    // The device ID the backup is named with, read as the program commands read it.
    (void)find_active_device(run, s.bus[*anum], s.dev[*anum]);
    ProgramSession session(run, *anum, info);
    if (const char* error = session.openAdapter()) return refused(error);
    PartRestore result;
    if (s.rtype == 0) restoreSerial(run, session, image, kept, afterBackup, result);
    else restoreParallel(run, session, image, kept, afterBackup, result);
    if (result.refusal.empty()) {
        const ByteView rom = session.rom();
        result.readBack.resize(image.size());
        for (DWORD i = 0; i < image.size(); ++i) result.readBack[i] = rom[i];
    }
    session.closeAdapter();
    return result;
}

}  // namespace vorlex

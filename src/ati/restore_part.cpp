#include "ati/restore_part.h"

#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/program_session.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "ati/setup_access.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr unsigned kAfterProgramMs = 300;  // the settle time the program commands give the part
constexpr int kDeviceShift = 3;            // the adapter table keeps the slot as device x 8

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
    const ProgressScope progress(run);
    if (!kept) {
        result.programResult = RomProgram(run, rom, data.data(), partSize, id, 0, 0);
    } else if (pageWrite) {
        result.programResult = RomProgram(run, rom, data.data(), kept->first, id, 0, 0);
        if (result.programResult < kProgramErrorLimit) result.programResult = partSize;
    } else {
        result.programResult = RomProgram(run, rom, data.data(), kept->first, id, 0, 0);
        if (result.programResult < kProgramErrorLimit) {
            const DWORD tail = ByteProgramRange(run, rom, data.data(), kept->first, partSize, id);
            result.programResult = tail >= kProgramErrorLimit ? tail : partSize;
        }
    }
    // The page-write routine starts a line of its own; the caller's lines start on the next.
    if (pageWrite) cputs(run, "\n");
    result.programmed = result.programResult & kProgramCountMask;
}

}  // namespace

PartRestore restoreAtiPart(Run& run, std::uint8_t bus, std::uint8_t slot, const std::vector<BYTE>& image,
                           const std::optional<KeptRange>& kept, void (*afterBackup)(Run&)) {
    const std::optional<int> anum = adapterAt(run, bus, slot);
    if (!anum) return refused("the program's adapter table has no ATI card at that place");
    ASICINFO* info = adapterDefinition(run, *anum);
    if (info == nullptr) return refused("the card has no definition in quendrix.cfg");
    AtiState& s = run.ati;
    s.rtype = CheckParSer(run, s.bus[*anum], s.dev[*anum]);
    if (s.rtype == 0) return refused("restoring a serial part is not built yet");

    // The device ID the backup is named with, read as the program commands read it.
    (void)find_active_device(run, s.bus[*anum], s.dev[*anum]);
    ProgramSession session(run, *anum, info);
    if (const char* error = session.openAdapter()) return refused(error);
    const ByteView rom = session.rom();
    session.enableWrites();
    const WORD id = RomIdentify(run, rom, false);
    const DWORD partSize = RomSize(run, id);
    if (partSize != image.size())
        return refused("the part answers " + std::string(partSize == 0 ? "no identification quendrix.cfg knows"
                                                                         : "as a part of another size") +
                       " now");
    if (std::string why = romEntryRefusal(run, id, partSize); !why.empty()) return refused(why);
    // The page-write routine writes the pages from the part's start up to a length: pages
    // past the kept range could only be written with it.
    if (kept && RomSegSize(run, id) != 0 && kept->end != partSize)
        return refused("its part is written page by page from its start, and bytes past its HDCP kilobyte could "
                       "not be written without it");

    std::vector<BYTE> data = image;
    // The kept range is programmed with the card's own bytes, whatever the file holds there.
    if (kept)
        for (DWORD i = kept->first; i < kept->end; ++i) data[i] = rom[i];
    stopIfInterruptedBeforeWriting(run);
    session.backupBeforeErase(partSize);
    PartRestore result;
    afterBackup(run);
    programParallel(run, rom, data, id, kept, result);
    if (result.programResult < kProgramErrorLimit) {
        delay(run, kAfterProgramMs);
        result.locked = RomChecklock(run, rom, partSize, RomSegSize(run, id)) != 0;
        delay(run, kAfterProgramMs);
    }
    RomWriteDisable(run, session.reg(), info);
    result.readBack.resize(partSize);
    for (DWORD i = 0; i < partSize; ++i) result.readBack[i] = rom[i];
    session.closeAdapter();
    return result;
}

}  // namespace vorlex

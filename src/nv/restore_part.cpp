#include "nv/restore_part.h"

#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "app/vorlex.h"
#include "nv/eeprom.h"
#include "nv/nv_pci.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

constexpr int kBusShift = 8;        // the driver's card handle: bus << 8 | devfn
constexpr int kSlotShift = 3;       // devfn: slot << 3 | function (function 0)
constexpr int kDeviceIdShift = 16;  // the host clock list's entries: device << 16 | vendor

PartRestore refused(std::string why) {
    PartRestore result;
    result.refusal = std::move(why);
    return result;
}

// The identified part: erased, programmed and read back.
void writePart(Run& run, TX_EEPROM_ID flashType, WORD device, const std::vector<BYTE>& image, AfterBackup afterBackup,
               PartRestore& result) {
    const auto partSize = static_cast<int>(image.size());
    stopIfInterruptedBeforeWriting(run);
    backupNvPart(run, flashType, device);
    afterBackup(run);
    {
        const ProgressScope progress(run);
        user_signal(run, US_init);
        if (chip_erase(run, flashType, device, NVBOOL_False) != NVBOOL_True) {
            result.writeFailure = "the erase failed";
        } else {
            result.programmed = Pelquin_ProgramBuffer(run, flashType, device, image.data(), 0, partSize);
            // A failure ends the routine's line of progress dots with its own lines; success does not.
            if (result.programmed != image.size()) result.writeFailure = "the programming cycle had an error";
            else cputs(run, "\n");
        }
        user_signal(run, US_deinit);
    }
    result.readBack.assign(image.size(), 0);
    if (read_rom_to_buffer(run, flashType, device, result.readBack.data(), 0, partSize) != image.size())
        result.readBack.clear();
}

}  // namespace

PartRestore restoreNvPart(Run& run, std::uint8_t bus, std::uint8_t slot, WORD device,
                          const std::vector<BYTE>& image, AfterBackup afterBackup) {
    NvState& nv = run.nv;
    const auto handle = static_cast<WORD>(bus << kBusShift | slot << kSlotShift);
    nv.busDeviceNo = handle;
    const WORD nvchipType = device;
    switch (mapNvRegisters(run, static_cast<short>(handle))) {
    case NvMapProblem::None: break;
    case NvMapProblem::Configuration: return refused("its configuration space could not be read");
    case NvMapProblem::Window: return refused("its register window could not be mapped");
    }
    readStrapFlag(run);
    run.app.host_clk_override_flag =
        inHostClockOverrideList(static_cast<std::int32_t>(std::uint32_t{nvchipType} << kDeviceIdShift | kVendorNvidia))
            ? 1
            : 0;
    addExitHook(run, restoreHostClock);
    saveAndClearHostClock(run);

    PartRestore result;
    TX_EEPROM_ID flashType = EEPROM_ID_unknown;
    if (checkFOR_EEPROM(run, nvchipType, &flashType) != NVBOOL_True || flashType == EEPROM_ID_unknown)
        result.refusal = "its EEPROM does not answer as a part the driver knows now";
    else if (eeprom_part_size(flashType) != image.size())
        result.refusal = "its EEPROM answers as a part of another size now";
    else if (check_program_count(run, flashType, static_cast<int>(image.size())) != NVBOOL_True)
        result.refusal = "its EEPROM cannot be programmed with that many bytes";
    else
        writePart(run, flashType, nvchipType, image, afterBackup, result);
    restoreHostClock(run);
    return result;
}

}  // namespace vorlex

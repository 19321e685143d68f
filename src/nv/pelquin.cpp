// The NVIDIA command driver: reads the one option, maps the card, prepares the strap flag
// and the host clock register, runs the command and puts the host clock register back.
#include "nv/pelquin.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/file_problem.h"
#include "app/flash_progress.h"
#include "app/save_file.h"
#include "app/interruption.h"
#include "app/run.h"
#include "nv/eeprom.h"
#include "nv/nv_pci.h"
#include "nv/pelquin_options.h"
#include "nv/rom_image.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

constexpr unsigned kDevfnDeviceMask = 0x1F;

// The whole part through the PROM window, for its backup.
class NvPartReader final : public PartReader {
public:
    NvPartReader(Run& run, TX_EEPROM_ID flashType, int nvchipType) : run_(run), flashType_(flashType), nvchipType_(nvchipType) {}
    bool readWholePart(std::vector<std::uint8_t>& bytes) override {
        const DWORD size = eeprom_part_size(flashType_);
        if (size == 0) return false;
        bytes.assign(size, 0);
        return read_rom_to_buffer(run_, flashType_, nvchipType_, bytes.data(), 0, static_cast<int>(size)) == size;
    }

private:
    Run& run_;
    TX_EEPROM_ID flashType_;
    int nvchipType_;
};

}  // namespace

void readStrapFlag(Run& run) {
    run.nv.chip_flag = (run.nv.nv_base[kRegBootStraps / 4] & kStrapSerialEeprom) ? 1 : 0;
}

// Clears the host clock override bits of the mapped card for the run, keeping the value to
// put back.
void saveAndClearHostClock(Run& run) {
    if (run.app.host_clk_override_flag != 1) return;
    NvState& nv = run.nv;
    nv.dw_save_host_clk = nv.nv_base[kRegHostClock / 4];
    nv.nv_base[kRegHostClock / 4] = nv.nv_base[kRegHostClock / 4] & kHostClockKeepMask;
    nv.hostClockCleared = true;
}

// Puts the saved host clock value back into the mapped card, on every way out.
void restoreHostClock(Run& run) {
    NvState& nv = run.nv;
    if (!nv.hostClockCleared) return;
    nv.nv_base[kRegHostClock / 4] = nv.dw_save_host_clk;
    nv.hostClockCleared = false;
}

void backupNvPart(Run& run, TX_EEPROM_ID flash_type, WORD nvchip_type) {
    NvPartReader part(run, flash_type, nvchip_type);
    backupBeforeErase(run, static_cast<std::uint8_t>(run.nv.busDeviceNo >> 8),
                      static_cast<std::uint8_t>((run.nv.busDeviceNo >> 3) & kDevfnDeviceMask), kVendorNvidia,
                      nvchip_type, part);
}

namespace {

constexpr int kResultDone = 0;
constexpr int kResultFailed = 1;

// The card found by mapNV.
struct MappedCard {
    WORD nvchip_type = 0;
    short device_index = 0;
};

// Closes a file on a way out that does not close it itself.
struct OpenFile {
    std::FILE* fp = nullptr;
    ~OpenFile() {
        if (fp != nullptr) std::fclose(fp);
    }
    // Closes the file and tells whether that worked.
    bool close() {
        const int status = std::fclose(fp);
        fp = nullptr;
        return status == 0;
    }
};

// checkFOR_EEPROM with the messages of a command that needs a known part.
bool identifyEeprom(Run& run, const MappedCard& card, TX_EEPROM_ID& flash_type) {
    if (checkFOR_EEPROM(run, card.nvchip_type, &flash_type) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "Error: accessing EEPROM\n");
        return false;
    }
    if (flash_type == EEPROM_ID_unknown) {
        contentErrorBeeps(run);
        cputs(run, "ERROR: Supported EEPROM not found.\n");
        return false;
    }
    return true;
}

int reportCommand(Run& run, TX_NVBOOL (*report)(Run&, int), const MappedCard& card) {
    if (report(run, card.nvchip_type) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "Error: accessing EEPROM\n");
        return kResultFailed;
    }
    return kResultDone;
}

int saveCommand(Run& run, const PelquinOptions& options, const MappedCard& card) {
    const std::string bparm_p = options.filename ? *options.filename : options.bparm_p.value_or("");
    display_PCI_device_info(run, card.device_index);
    SaveFile file;
    if (!file.open(bparm_p)) {
        cardErrorBeeps(run);
        cprintf(run, "Cannot open file: %s.\n", bparm_p.c_str());
        file.explainOpenFailure(run);
        return kResultFailed;
    }
    run.nv.fileName = bparm_p;
    PELQUIN_PRINTF(run, "Opened %s successfully.\n", bparm_p.c_str());
    PELQUIN_PRINTF(run, "Checking for supported EEPROM...\n");
    TX_EEPROM_ID flash_type = EEPROM_ID_unknown;
    if (!identifyEeprom(run, card, flash_type)) {
        file.discard(run);
        return kResultFailed;
    }
    if (read_rom_to_file(run, flash_type, card.nvchip_type, file.stream()) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "ERROR: Reading EEPROM to file.\n");
        file.discard(run);
        return kResultFailed;
    }
    // The image runs as far as its header says, which may be the whole part or more: such a
    // save holds what the part's backup holds.
    const long saved = std::ftell(file.stream());
    const DWORD partSize = eeprom_part_size(flash_type);
    if (partSize != 0 && saved >= static_cast<long>(partSize)) file.setReaders(FileReaders::OwnerOnly);
    if (!file.commit()) {
        cardErrorBeeps(run);
        cputs(run, "ERROR: Closing image file.\n");
        file.explainCommitFailure(run);
        file.discard(run);
        return kResultFailed;
    }
    PELQUIN_PRINTF(run, "Successfully created %s.\n", bparm_p.c_str());
    return kResultDone;
}

// Programs the mapped card from the open file: every check before anything is erased, then
// erase, program, compare and the version report.
int programCard(Run& run, const std::string& fparm_p, std::FILE* fp, const MappedCard& card) {
    NvState& nv = run.nv;
    std::fseek(fp, static_cast<long>(nv.lPtr), SEEK_SET);
    PELQUIN_PRINTF(run, "Opened %s successfully.\n", fparm_p.c_str());
    PELQUIN_PRINTF(run, "Checking for supported EEPROM...\n");
    TX_EEPROM_ID flash_type = EEPROM_ID_unknown;
    if (!identifyEeprom(run, card, flash_type)) return kResultFailed;
    if (check_romfile_PCI_devnumber(run, flash_type, fp, card.device_index, NVBOOL_True) != NVBOOL_True)
        return kResultFailed;
    if (check_cardno(run, card.nvchip_type, nv.file_buffer.data()) != NVBOOL_True ||
        check_image_length(run, fp, fparm_p.c_str()) != NVBOOL_True ||
        check_program_count(run, flash_type, nv.bytes_read_from_file) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "\nFlash Update Failed.\n");
        return kResultFailed;
    }
    // Another maker's BIOS, for one, has no control block: refused while the card still
    // holds its own BIOS, with the line the version report would end the command with.
    if (check_image_control_block(run, fp) != NVBOOL_True) {
        contentErrorBeeps(run);
        return kResultFailed;
    }
    stopIfInterruptedBeforeWriting(run);
    backupNvPart(run, flash_type, card.nvchip_type);
    // The display ends here whichever way the erase and programming end.
    const ProgressScope progress(run);
    user_signal(run, US_init);
    if (chip_erase(run, flash_type, card.nvchip_type, NVBOOL_False) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "\nEEPROM erase Failed.\n");
        return kResultFailed;
    }
    PELQUIN_PRINTF(run, "Writing Flash with file %s.\n", fparm_p.c_str());
    if (WriteFileToFlash(run, flash_type, card.nvchip_type, fp) != NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "\nFlash Update Failed.\n");
        return kResultFailed;
    }
    PELQUIN_PRINTF(run, "\nFlash Update Successful.\n");
    user_signal(run, US_deinit);

    PELQUIN_PRINTF(run, "Comparing entire ROM.\n");
    long miscompare_offset = -1;
    DWORD compared_length = 0;
    if (compare_rom_to_file(run, flash_type, card.nvchip_type, fp, &miscompare_offset, &compared_length) !=
        NVBOOL_True) {
        contentErrorBeeps(run);
        cputs(run, "ERROR: Comparing EEPROM with file.\n");
        return kResultFailed;
    }
    if (miscompare_offset != -1) {
        cprintf(run, "Error: Miscompare at offset %d\n", static_cast<int>(miscompare_offset));
        contentErrorBeeps(run);
        return kResultFailed;
    }
    PELQUIN_PRINTF(run, "Compared EEPROM with %s successfully, no miscompares.\n", fparm_p.c_str());
    // The compare's "File size >" line, if it printed one, is not a failure: say what it means.
    tell_file_past_image(run, fp, fparm_p.c_str(), compared_length);
    stopIfInterruptedAfterWriting(run);
    PELQUIN_PRINTF(run, "Getting ROM version and checksum.\n");
    if (display_rom_rev_and_crc(run, flash_type, card.nvchip_type) != NVBOOL_True) {
        contentErrorBeeps(run);
        return kResultFailed;
    }
    return kResultDone;
}

bool isProgramCommand(const PelquinOptions& options) {
    return options.cmdline_flags == kOptionProgram || options.cmdline_flags == kOptionUncheckedProgram;
}

// The image file a program command names: -u takes it only from a separate argument; -p also
// from the text after its letter.
std::optional<std::string> programFileName(const PelquinOptions& options) {
    return options.filename ? options.filename : options.fparm_p;
}

// image: the file the command names, opened before the card was mapped.
int programCommand(Run& run, const PelquinOptions& options, MappedCard& card, ImageFile image) {
    NvState& nv = run.nv;
    const std::optional<std::string> name = programFileName(options);
    display_PCI_device_info(run, card.device_index);
    if (!name) {
        cputs(run, "Error: no file name given. Use -u <filename>.\n");
        return kResultFailed;
    }
    const std::string& fparm_p = *name;
    OpenFile file{image.take()};
    if (file.fp == nullptr) {
        cprintf(run, "Cannot open file: %s.\n", fparm_p.c_str());
        image.explainRefusal(run, fparm_p.c_str());
        return kResultFailed;
    }
    nv.fileName = fparm_p;
    select_romfile_image(run, card.nvchip_type, file.fp);

    if (run.app.DualVGA == 1) {
        nv.nIndex = 0;
        if (const int result = programCard(run, fparm_p, file.fp, card); result != kResultDone) return result;
        nv.nIndex = 1;
        restoreHostClock(run);
        if (mapNV(run, &card.nvchip_type, &card.device_index) != NVBOOL_True) {
            cardErrorBeeps(run);
            return kResultFailed;
        }
        // The second card's own straps decide how its part is identified and erased.
        readStrapFlag(run);
        saveAndClearHostClock(run);
    }
    if (const int result = programCard(run, fparm_p, file.fp, card); result != kResultDone) return result;

    if (!file.close()) {
        cardErrorBeeps(run);
        cprintf(run, "ERROR: Closing file %s.\n", fparm_p.c_str());
        return kResultFailed;
    }
    beep(run, kSuccessBeepMsecs);
    return kResultDone;
}

int runCommand(Run& run, const PelquinOptions& options, MappedCard& card, ImageFile image) {
    switch (options.cmdline_flags) {
    case kOptionVersion: return reportCommand(run, GetTLInfo, card);
    case kOptionChecksum: return reportCommand(run, GetTLChecksum, card);
    case kOptionSave: return saveCommand(run, options, card);
    case kOptionProgram:
    case kOptionUncheckedProgram: return programCommand(run, options, card, std::move(image));
    default: return kResultDone;  // no command given
    }
}

}  // namespace

int pelquin(Run& run, const std::vector<std::string>& args) {
    const PelquinOptions options = scanPelquinOptions(args);
    if (options.uncheck) run.app.uncheck = 1;
    if (args.size() < 2 || options.cmdline_flags == kOptionUsage) {
        display_usage(run);
        return kResultFailed;
    }
    display_warning(run);

    // A program command's image is opened before the card is mapped: whatever its name
    // holds, nothing waits on it with the card's PROM and host clock in the program's hands.
    const std::optional<std::string> imageName = isProgramCommand(options) ? programFileName(options) : std::nullopt;
    ImageFile image = imageName ? ImageFile::open(imageName->c_str()) : ImageFile();

    MappedCard card;
    if (mapNV(run, &card.nvchip_type, &card.device_index) != NVBOOL_True) {
        cardErrorBeeps(run);
        return kResultFailed;
    }
    readStrapFlag(run);
    // The host clock register is put back on every way out, a failed command included.
    addExitHook(run, restoreHostClock);
    saveAndClearHostClock(run);

    const int result = runCommand(run, options, card, std::move(image));
    restoreHostClock(run);
    return result;
}

}  // namespace vorlex

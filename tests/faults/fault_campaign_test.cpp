// The fault campaign: every fault the simulator can give a card or a file, against every
// command it reaches, on both paths, through vorlex-sim as a user runs it. Each row checks the
// exact failure text, the exit status, the closing "card" line of the trace (command
// register, BAR 0, expansion ROM base and host clock as the card was found, and the part's
// erase and program counts), and that the part is untouched when the refusal came before
// the erase. With VORLEX_FAULTS_SHOW set in the environment each row prints the run's output
// and card line, for reading a new row's texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ati_run.h"
#include "campaign_boards.h"
#include "fixture_commands.h"
#include "image_builder.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

// What becomes of the image file before the run.
enum class ImageFile { Good, Missing, Unreadable, Short };
constexpr std::size_t kShortImageBytes = 0x3000;  // cut inside the image
// A disk with room for little more than the program's own output.
constexpr const char* kFullDiskBytes = "4096";

struct FaultCase {
    const char* name;
    test::Board board;
    std::vector<std::string> faults;
    bool locked;
    ImageFile image;
    bool fullDisk;
    std::vector<std::string> args;
    const char* keys;
    const char* failure;  // the lines the output must hold, exactly and together
    int status;
    unsigned erases;
    unsigned long long programmed;
    bool untouched;  // the part holds what it held before
};

std::string machineJson(const FaultCase& c) { return test::boardMachineJson(c.board, c.locked, c.faults); }

// Each case runs in the default mode and in the fast mode (vorlex-sim --fast): the same text,
// status, card line (erases and bytes programmed) and part contents in both.
class FaultCampaign : public ::testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(FaultCampaign, FailsSafely) {
    const FaultCase& c = std::get<0>(GetParam());
    const bool fast = std::get<1>(GetParam());
    test::ScratchDir dir;
    for (const auto& line : test::board(c.board).fixtures) test::runFixtureLine(line, dir.path());
    dir.write("quendrix.cfg", test::exampleConfig());
    dir.write("machine.json", machineJson(c));
    switch (c.image) {
    case ImageFile::Good: break;
    case ImageFile::Missing: fs::remove(dir.path() / "new.rom"); break;
    case ImageFile::Unreadable:  // a directory opens but cannot be read, even by root
        fs::remove(dir.path() / "new.rom");
        fs::create_directory(dir.path() / "new.rom");
        break;
    case ImageFile::Short: fs::resize_file(dir.path() / "new.rom", kShortImageBytes); break;
    }
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    const std::string cardLine = test::expectedCardLine(machineJson(c), dir.path(), c.erases, c.programmed);
    std::vector<std::string> simOptions;
    // A full disk meets a save whose file name an earlier backup already holds.
    const test::Bytes earlierBackup(1000, 0x5A);
    if (c.fullDisk) {
        simOptions = {"--disk-space", kFullDiskBytes};
        test::writeFile(dir.path() / c.args.at(1), earlierBackup);
    }
    if (fast) simOptions.push_back("--fast");

    const test::SimProcessResult r = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), simOptions, c.args, c.keys);

    if (std::getenv("VORLEX_FAULTS_SHOW") != nullptr)
        std::printf("=== %s status=%d\n%s--- err\n%s--- %s\n--- expected %s\n", c.name, r.status, r.out.c_str(), r.err.c_str(),
                    test::cardLineOf(r.trace).c_str(), cardLine.c_str());
    EXPECT_NE(r.out.find(c.failure), std::string::npos) << "the output lacks:\n" << c.failure << "\noutput:\n" << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(test::cardLineOf(r.trace), cardLine);
    if (c.untouched) {
        // The simulator writes the whole part back; a shorter ROM file stood for erased bytes.
        test::Bytes after = test::readFile(dir.path() / "card.rom");
        test::Bytes expected = before;
        if (expected.size() < after.size()) expected.resize(after.size(), 0xFF);
        EXPECT_TRUE(after == expected) << "the part was changed";
    }
    // A save the full disk cut short leaves no file that could pass for the ROM, and the
    // earlier backup of that name as it was.
    if (c.fullDisk) {
        const fs::path saved = dir.path() / c.args.at(1);
        ASSERT_TRUE(fs::exists(saved)) << "the earlier backup was removed";
        EXPECT_TRUE(test::readFile(saved) == earlierBackup) << "the earlier backup was overwritten";
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(c.args.at(1) + "."), std::string::npos)
                << "an incomplete copy was left behind: " << entry.path();
    }
}

const FaultCase kCases[] = {
    // ATI, byte-program part.
    {"ati_byte_erase_hangs_p", test::Board::AtiByte, {"erase-hangs"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Flash type = D4BF, SST39VF512\nWrite Error 11: 0 of 65536 bytes written\n", 1, 1, 0, false},
    {"ati_byte_erase_hangs_u", test::Board::AtiByte, {"erase-hangs"}, false, ImageFile::Good, false, {"-u", "new.rom"}, "y",
     "WARNING !!! Are you sure to force flashing?(y/n) y\n", 1, 1, 0, false},
    {"ati_byte_erase_hangs_pm", test::Board::AtiByte, {"erase-hangs"}, false, ImageFile::Good, false, {"-pm", "0", "new.rom"}, "1",
     "Flash type = D4BF, SST39VF512\nWrite Error 11: 0 of 65536 bytes written\n", 1, 1, 0, false},
    {"ati_byte_stuck_p", test::Board::AtiByte, {"stuck:0x300"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Write Error 12: 768 of 65536 bytes written\n", 1, 1, 769, false},
    // The write-protected part ignores the erase; the first byte that differs stops the run.
    {"ati_byte_locked_p", test::Board::AtiByte, {}, true, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Write Error 12: 588 of 65536 bytes written\n", 1, 0, 0, true},
    // A program command tries five times to open the adapter, then shows the error banner.
    {"ati_byte_no_map_registers_p", test::Board::AtiByte, {"no-map:registers"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "1",
     "Parallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\n", 3, 0, 0, true},
    {"ati_byte_no_map_rom_p", test::Board::AtiByte, {"no-map:rom"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "1",
     "Parallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\n", 3, 0, 0, true},
    {"ati_byte_no_map_registers_s", test::Board::AtiByte, {"no-map:registers"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "Reg mapping error.\n", 1, 0, 0, true},
    {"ati_byte_no_map_rom_s", test::Board::AtiByte, {"no-map:rom"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "Rom mapping error.\n", 1, 0, 0, true},
    {"ati_byte_no_map_registers_v", test::Board::AtiByte, {"no-map:registers"}, false, ImageFile::Good, false, {"-v"}, "",
     "Reg mapping error.\n", 1, 0, 0, true},
    {"ati_byte_no_map_rom_v", test::Board::AtiByte, {"no-map:rom"}, false, ImageFile::Good, false, {"-v"}, "",
     "Rom mapping error.\n", 1, 0, 0, true},
    {"ati_byte_no_map_registers_c", test::Board::AtiByte, {"no-map:registers"}, false, ImageFile::Good, false, {"-c"}, "",
     "Reg mapping error.\n", 1, 0, 0, true},
    {"ati_byte_no_map_rom_c", test::Board::AtiByte, {"no-map:rom"}, false, ImageFile::Good, false, {"-c"}, "",
     "Rom mapping error.\n", 1, 0, 0, true},
    {"ati_image_missing_p", test::Board::AtiByte, {}, false, ImageFile::Missing, false, {"-p", "new.rom"}, "",
     "\"new.rom\" File open error.\n", 1, 0, 0, true},
    {"ati_image_unreadable_p", test::Board::AtiByte, {}, false, ImageFile::Unreadable, false, {"-p", "new.rom"}, "",
     "The file is not for Morvane VGA BIOS !!!\n", 1, 0, 0, true},
    {"ati_image_short_p", test::Board::AtiByte, {}, false, ImageFile::Short, false, {"-p", "new.rom"}, "",
     "File read error.\n", 1, 0, 0, true},
    {"ati_save_full_disk", test::Board::AtiByte, {}, false, ImageFile::Good, true, {"-s", "save.rom"}, "",
     "File write error.\nNothing was saved to \"save.rom\"; the incomplete copy was removed.\n", 1, 0, 0, true},
    // ATI, page-write part: a page that reads back wrong once is polled until it is right,
    // and a part with its software data protection on is written with the protected sequence.
    {"ati_page_flaky_p", test::Board::AtiPage, {"flaky-page:0x100"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n65536 of 65536 bytes verified.\n", 0, 0, 65536, false},
    {"ati_page_stuck_p", test::Board::AtiPage, {"stuck:0x300"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Write Error 01: 768 of 65536 bytes written\n", 1, 0, 896, false},
    {"ati_page_locked_p", test::Board::AtiPage, {}, true, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n65536 of 65536 bytes verified.\n", 0, 0, 65536, false},
    // ATI, serial part. A part that never leaves busy ends the program command with status 1
    // and no message of its own; the read-only commands read it as erased (all 0xFF).
    {"ati_serial_busy_forever_p", test::Board::AtiSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Serial ROM\nBIOS DeviceID = 0x5159 \nASIC DeviceID = 0x5159\n", 1, 0, 0, true},
    {"ati_serial_busy_forever_s", test::Board::AtiSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "File 'save.rom':\n", 0, 0, 0, true},
    {"ati_serial_busy_forever_v", test::Board::AtiSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-v"}, "",
     "VGA card Model name: UNKNOWN\n", 0, 0, 0, true},
    {"ati_serial_busy_forever_c", test::Board::AtiSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-c"}, "",
     "ROM Check Sum (fill unused with ffh) = 0200\n", 0, 0, 0, true},
    // The page that read back wrong is programmed again.
    {"ati_serial_flaky_p", test::Board::AtiSerial, {"flaky-page:0x100"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Flash type = ST M25P05\n65536 of 65536 bytes verified.\n", 0, 1, 65664, false},
    {"ati_serial_stuck_p", test::Board::AtiSerial, {"stuck:0x300"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Flash type = ST M25P05\nError: data not erased\n", 1, 1, 0, false},
    {"ati_serial_locked_p", test::Board::AtiSerial, {}, true, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Flash type = ST M25P05\nError: data not erased\n", 1, 0, 0, true},
    // Without the registers the strap cannot be read, so the ROM is taken for a parallel one.
    {"ati_serial_no_map_registers_p", test::Board::AtiSerial, {"no-map:registers"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "1",
     "Parallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\n", 3, 0, 0, true},
    // NVIDIA, parallel part.
    {"nv_parallel_erase_hangs_p", test::Board::NvParallel, {"erase-hangs"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "during software EEPROM erase\n..........\nEEPROM erase Failed.\n", 1, 1, 0, true},
    {"nv_parallel_erase_hangs_u", test::Board::NvParallel, {"erase-hangs"}, false, ImageFile::Good, false, {"-u", "new.rom"}, "",
     "during software EEPROM erase\n..........\nEEPROM erase Failed.\n", 1, 1, 0, true},
    {"nv_parallel_stuck_p", test::Board::NvParallel, {"stuck:0x20d"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     ".failure at 0x020d, expected 0x02, got 0x01\nERROR! Byte programming failed ... Aborting.\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n", 1, 1, 526, false},
    {"nv_parallel_locked_p", test::Board::NvParallel, {}, true, ImageFile::Good, false, {"-p", "new.rom"}, "",
     ".failure at 0x020d, expected 0x02, got 0x01\nERROR! Byte programming failed ... Aborting.\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n", 1, 0, 0, true},
    {"nv_prom_stuck_p", test::Board::NvParallel, {"prom-stuck"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n", 1, 0, 0, true},
    {"nv_no_map_registers_p", test::Board::NvParallel, {"no-map:registers"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n", 1, 0, 0, true},
    {"nv_prom_stuck_s", test::Board::NvParallel, {"prom-stuck"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n", 1, 0, 0, true},
    {"nv_no_map_registers_s", test::Board::NvParallel, {"no-map:registers"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n", 1, 0, 0, true},
    {"nv_prom_stuck_v", test::Board::NvParallel, {"prom-stuck"}, false, ImageFile::Good, false, {"-v"}, "",
     "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n", 1, 0, 0, true},
    {"nv_no_map_registers_v", test::Board::NvParallel, {"no-map:registers"}, false, ImageFile::Good, false, {"-v"}, "",
     "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n", 1, 0, 0, true},
    {"nv_prom_stuck_c", test::Board::NvParallel, {"prom-stuck"}, false, ImageFile::Good, false, {"-c"}, "",
     "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n", 1, 0, 0, true},
    {"nv_no_map_registers_c", test::Board::NvParallel, {"no-map:registers"}, false, ImageFile::Good, false, {"-c"}, "",
     "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n", 1, 0, 0, true},
    // The NVIDIA path reads the ROM through the register window and never maps the expansion ROM.
    {"nv_no_map_rom_v", test::Board::NvParallel, {"no-map:rom"}, false, ImageFile::Good, false, {"-v"}, "",
     "VGA card Model name: CARD\n\nBIOS version: A1\n", 0, 0, 0, true},
    {"nv_image_missing_p", test::Board::NvParallel, {}, false, ImageFile::Missing, false, {"-p", "new.rom"}, "",
     "Cannot open file: new.rom.\n", 1, 0, 0, true},
    {"nv_image_unreadable_p", test::Board::NvParallel, {}, false, ImageFile::Unreadable, false, {"-p", "new.rom"}, "",
     "ERROR! Error reading file into buffer.\n", 1, 0, 0, true},
    // A cut image is refused before anything is erased.
    {"nv_image_short_p", test::Board::NvParallel, {}, false, ImageFile::Short, false, {"-p", "new.rom"}, "",
     "ROM file and chip PCI Vendor, Device IDs match.\nError: the image in new.rom is cut short: the file holds 12288 of its 65536 bytes.\n\nFlash Update Failed.\n", 1, 0, 0, true},
    {"nv_save_full_disk", test::Board::NvParallel, {}, false, ImageFile::Good, true, {"-s", "save.rom"}, "",
     "Error: file write error.ERROR: Reading EEPROM to file.\nNothing was saved to \"save.rom\"; the incomplete copy was removed.\n", 1, 0, 0, true},
    // NVIDIA, serial part. A part that never leaves busy is not identified.
    {"nv_serial_busy_forever_p", test::Board::NvSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "EEPROM man.ID,devcode (20,FF) : Supported EEPROM not found.\nERROR: Supported EEPROM not found.\n", 1, 0, 0, true},
    {"nv_serial_busy_forever_s", test::Board::NvSerial, {"busy-forever"}, false, ImageFile::Good, false, {"-s", "save.rom"}, "",
     "EEPROM man.ID,devcode (20,FF) : Supported EEPROM not found.\nERROR: Supported EEPROM not found.\n", 1, 0, 0, true},
    {"nv_serial_erase_hangs_p", test::Board::NvSerial, {"erase-hangs"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Exceeded maximum wait time to program a single page\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n", 1, 1, 0, false},
    // The page that read back wrong is programmed again (the image has no control block, hence status 1).
    {"nv_serial_flaky_p", test::Board::NvSerial, {"flaky-page:0x100"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     "Compared EEPROM with new.rom successfully, no miscompares.\n", 1, 1, 65664, false},
    // The page with the stuck byte is tried three times; the comparison then finds the byte.
    {"nv_serial_stuck_p", test::Board::NvSerial, {"stuck:0x20d"}, false, ImageFile::Good, false, {"-p", "new.rom"}, "",
     ".Mismatch in byte page-mode programming", 1, 1, 65792, false},
    // A protected serial part: the mismatch is reported and the comparison fails.
    {"nv_serial_locked_p", test::Board::NvSerial, {}, true, ImageFile::Good, false, {"-p", "new.rom"}, "",
     ".Mismatch in byte page-mode programming", 1, 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultCampaign, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "_fast" : "");
                         });

}  // namespace
}  // namespace vorlex

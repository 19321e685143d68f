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
enum class ImageFile { Good, Missing, Directory, Short };
constexpr std::size_t kShortImageBytes = 0x3000;  // cut inside the image
// A disk with room for little more than the program's own output.
constexpr const char* kFullDiskBytes = "4096";

// A row names what it sets up; what is left out is a sound card, a good image, room on the
// disk and no keys. What the run must give is always written out.
struct FaultCase {
    const char* name;
    test::Board board;
    std::vector<std::string> faults = {};  // the card's simulator faults
    bool locked = false;                   // the part's write protection is on
    ImageFile image = ImageFile::Good;
    bool fullDisk = false;  // the disk has kFullDiskBytes of room, and the save's name holds an earlier backup
    std::vector<std::string> args;
    const char* keys = "";
    const char* failure;  // the lines the output must hold, exactly and together
    int status;
    unsigned erases;                // chip erases of the part
    unsigned long long programmed;  // bytes programmed into the part
    bool untouched;                 // the part holds what it held before
};

std::string machineJson(const FaultCase& c) {
    return test::boardMachineJson(c.board, {.locked = c.locked, .faults = c.faults});
}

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
    case ImageFile::Directory:  // refused as what it is, never read
        fs::remove(dir.path() / "new.rom");
        fs::create_directory(dir.path() / "new.rom");
        break;
    case ImageFile::Short: fs::resize_file(dir.path() / "new.rom", kShortImageBytes); break;
    }
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    const std::string cardLine = test::expectedCardLine(machineJson(c), dir.path(), {.erases = c.erases, .programmed = c.programmed});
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
    {.name = "ati_byte_erase_hangs_p", .board = test::Board::AtiByte, .faults = {"erase-hangs"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = D4BF, SST39VF512\nWrite Error 11: 0 of 65536 bytes written\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    {.name = "ati_byte_erase_hangs_u", .board = test::Board::AtiByte, .faults = {"erase-hangs"}, .args = {"-u", "new.rom"}, .keys = "y",
     .failure = "WARNING !!! Are you sure to force flashing?(y/n) y\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    {.name = "ati_byte_erase_hangs_pm", .board = test::Board::AtiByte, .faults = {"erase-hangs"}, .args = {"-pm", "0", "new.rom"}, .keys = "1",
     .failure = "Flash type = D4BF, SST39VF512\nWrite Error 11: 0 of 65536 bytes written\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    // A part whose toggle bit stops as soon as its erase begins is not programmed before it
    // answers its identifier again: the image goes in whole.
    {.name = "ati_byte_early_ready_p", .board = test::Board::AtiByte, .faults = {"early-ready"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = D4BF, SST39VF512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n65536 of 65536 bytes verified.\n",
     .status = 0, .erases = 1, .programmed = 65536, .untouched = false},
    {.name = "ati_byte_bad_data_p", .board = test::Board::AtiByte, .faults = {"bad-data:0x305"}, .args = {"-p", "new.rom"},
     .failure = "Write Error 12: 773 of 65536 bytes written\n",
     .status = 1, .erases = 1, .programmed = 774, .untouched = false},
    {.name = "ati_byte_stuck_p", .board = test::Board::AtiByte, .faults = {"stuck:0x300"}, .args = {"-p", "new.rom"},
     .failure = "Write Error 12: 768 of 65536 bytes written\n",
     .status = 1, .erases = 1, .programmed = 769, .untouched = false},
    // The write-protected part ignores the erase; the first byte that differs stops the run.
    {.name = "ati_byte_locked_p", .board = test::Board::AtiByte, .locked = true, .args = {"-p", "new.rom"},
     .failure = "Write Error 12: 588 of 65536 bytes written\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // A program command tries five times to open the adapter, then shows the error banner.
    {.name = "ati_byte_no_map_registers_p", .board = test::Board::AtiByte, .faults = {"no-map:registers"}, .args = {"-p", "new.rom"}, .keys = "1",
     .failure = "Parallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\n",
     .status = 3, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_rom_p", .board = test::Board::AtiByte, .faults = {"no-map:rom"}, .args = {"-p", "new.rom"}, .keys = "1",
     .failure = "Parallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\nParallel ROM\nRom mapping error.\n",
     .status = 3, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_registers_s", .board = test::Board::AtiByte, .faults = {"no-map:registers"}, .args = {"-s", "save.rom"},
     .failure = "Reg mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_rom_s", .board = test::Board::AtiByte, .faults = {"no-map:rom"}, .args = {"-s", "save.rom"},
     .failure = "Rom mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_registers_v", .board = test::Board::AtiByte, .faults = {"no-map:registers"}, .args = {"-v"},
     .failure = "Reg mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_rom_v", .board = test::Board::AtiByte, .faults = {"no-map:rom"}, .args = {"-v"},
     .failure = "Rom mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_registers_c", .board = test::Board::AtiByte, .faults = {"no-map:registers"}, .args = {"-c"},
     .failure = "Reg mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_byte_no_map_rom_c", .board = test::Board::AtiByte, .faults = {"no-map:rom"}, .args = {"-c"},
     .failure = "Rom mapping error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_image_missing_p", .board = test::Board::AtiByte, .image = ImageFile::Missing, .args = {"-p", "new.rom"},
     .failure = "\"new.rom\" File open error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_image_directory_p", .board = test::Board::AtiByte, .image = ImageFile::Directory, .args = {"-p", "new.rom"},
     .failure = "\"new.rom\" File open error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_image_short_p", .board = test::Board::AtiByte, .image = ImageFile::Short, .args = {"-p", "new.rom"},
     .failure = "File read error.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_save_full_disk", .board = test::Board::AtiByte, .fullDisk = true, .args = {"-s", "save.rom"},
     .failure = "File write error.\nNothing was saved to \"save.rom\"; the incomplete copy was removed.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // ATI, page-write part: a page that reads back wrong once is polled until it is right,
    // and a part with its software data protection on is written with the protected sequence.
    {.name = "ati_page_flaky_p", .board = test::Board::AtiPage, .faults = {"flaky-page:0x100"}, .args = {"-p", "new.rom"},
     .failure = "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n65536 of 65536 bytes verified.\n",
     .status = 0, .erases = 0, .programmed = 65536, .untouched = false},
    {.name = "ati_page_stuck_p", .board = test::Board::AtiPage, .faults = {"stuck:0x300"}, .args = {"-p", "new.rom"},
     .failure = "Write Error 01: 768 of 65536 bytes written\n",
     .status = 1, .erases = 0, .programmed = 896, .untouched = false},
    // A page EEPROM that reads as written while its write cycle still runs: the next page,
    // sent while the part is busy, is ignored: pages the old image shares with the new one
    // read back all the same, the first that differs never does.
    {.name = "ati_page_early_ready_p", .board = test::Board::AtiPage, .faults = {"early-ready"}, .args = {"-p", "new.rom"},
     .failure = "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\nWrite Error 01: 512 of 65536 bytes written\n",
     .status = 1, .erases = 0, .programmed = 128, .untouched = false},
    {.name = "ati_page_bad_data_p", .board = test::Board::AtiPage, .faults = {"bad-data:0x305"}, .args = {"-p", "new.rom"},
     .failure = "Write Error 01: 768 of 65536 bytes written\n",
     .status = 1, .erases = 0, .programmed = 896, .untouched = false},
    {.name = "ati_page_locked_p", .board = test::Board::AtiPage, .locked = true, .args = {"-p", "new.rom"},
     .failure = "THIS IS SEGMENT PROGRAMFlash type = 5D1F, AT29C512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n65536 of 65536 bytes verified.\n",
     .status = 0, .erases = 0, .programmed = 65536, .untouched = false},
    // ATI, serial part. A part that never leaves busy ends the program command with status 1
    // and no message of its own; the read-only commands read it as erased (all 0xFF).
    {.name = "ati_serial_busy_forever_p", .board = test::Board::AtiSerial, .faults = {"busy-forever"}, .args = {"-p", "new.rom"},
     .failure = "Serial ROM\nBIOS DeviceID = 0x5159 \nASIC DeviceID = 0x5159\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_serial_busy_forever_s", .board = test::Board::AtiSerial, .faults = {"busy-forever"}, .args = {"-s", "save.rom"},
     .failure = "File 'save.rom':\n",
     .status = 0, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_serial_busy_forever_v", .board = test::Board::AtiSerial, .faults = {"busy-forever"}, .args = {"-v"},
     .failure = "VGA card Model name: UNKNOWN\n",
     .status = 0, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "ati_serial_busy_forever_c", .board = test::Board::AtiSerial, .faults = {"busy-forever"}, .args = {"-c"},
     .failure = "ROM Check Sum (fill unused with ffh) = 0200\n",
     .status = 0, .erases = 0, .programmed = 0, .untouched = true},
    // The page that read back wrong is programmed again.
    {.name = "ati_serial_flaky_p", .board = test::Board::AtiSerial, .faults = {"flaky-page:0x100"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = ST M25P05\n65536 of 65536 bytes verified.\n",
     .status = 0, .erases = 1, .programmed = 65664, .untouched = false},
    {.name = "ati_serial_stuck_p", .board = test::Board::AtiSerial, .faults = {"stuck:0x300"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = ST M25P05\nError: data not erased\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    {.name = "ati_serial_locked_p", .board = test::Board::AtiSerial, .locked = true, .args = {"-p", "new.rom"},
     .failure = "Flash type = ST M25P05\nError: data not erased\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // A serial erase that never ends runs out the erase wait (in the fast mode the part's
    // datasheet maximum); the part still holds its old contents.
    {.name = "ati_serial_erase_hangs_p", .board = test::Board::AtiSerialSst, .faults = {"erase-hangs"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = SST 25VF512\nError: timeout: poll rom idle after bulk erase\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = true},
    // A serial part whose status never shows busy: the page write enable is sent while the
    // erase still runs, the part ignores it, and the routine stops there.
    {.name = "ati_serial_early_ready_p", .board = test::Board::AtiSerial, .faults = {"early-ready"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = ST M25P05\nError: cannot set write enable\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    // A byte the part programs wrong is written again until the count of failed comparisons
    // runs out, then named.
    {.name = "ati_serial_bad_data_p", .board = test::Board::AtiSerial, .faults = {"bad-data:0x305"}, .args = {"-p", "new.rom"},
     .failure = "Flash type = ST M25P05\nError: write error at 773\n",
     .status = 1, .erases = 1, .programmed = 2176, .untouched = false},
    // Without the registers the strap cannot be read, so the ROM is taken for a parallel one.
    {.name = "ati_serial_no_map_registers_p", .board = test::Board::AtiSerial, .faults = {"no-map:registers"}, .args = {"-p", "new.rom"}, .keys = "1",
     .failure = "Parallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\nParallel ROM\nReg mapping error.\n",
     .status = 3, .erases = 0, .programmed = 0, .untouched = true},
    // NVIDIA, parallel part.
    {.name = "nv_parallel_erase_hangs_p", .board = test::Board::NvParallel, .faults = {"erase-hangs"}, .args = {"-p", "new.rom"},
     .failure = "during software EEPROM erase\n..........\nEEPROM erase Failed.\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = true},
    {.name = "nv_parallel_erase_hangs_u", .board = test::Board::NvParallel, .faults = {"erase-hangs"}, .args = {"-u", "new.rom"},
     .failure = "during software EEPROM erase\n..........\nEEPROM erase Failed.\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = true},
    {.name = "nv_parallel_stuck_p", .board = test::Board::NvParallel, .faults = {"stuck:0x20d"}, .args = {"-p", "new.rom"},
     .failure = ".failure at 0x020d, expected 0x02, got 0x01\nERROR! Byte programming failed ... Aborting.\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n",
     .status = 1, .erases = 1, .programmed = 526, .untouched = false},
    {.name = "nv_parallel_locked_p", .board = test::Board::NvParallel, .locked = true, .args = {"-p", "new.rom"},
     .failure = ".failure at 0x020d, expected 0x02, got 0x01\nERROR! Byte programming failed ... Aborting.\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_prom_stuck_p", .board = test::Board::NvParallel, .faults = {"prom-stuck"}, .args = {"-p", "new.rom"},
     .failure = "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_no_map_registers_p", .board = test::Board::NvParallel, .faults = {"no-map:registers"}, .args = {"-p", "new.rom"},
     .failure = "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_prom_stuck_s", .board = test::Board::NvParallel, .faults = {"prom-stuck"}, .args = {"-s", "save.rom"},
     .failure = "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_no_map_registers_s", .board = test::Board::NvParallel, .faults = {"no-map:registers"}, .args = {"-s", "save.rom"},
     .failure = "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_prom_stuck_v", .board = test::Board::NvParallel, .faults = {"prom-stuck"}, .args = {"-v"},
     .failure = "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_no_map_registers_v", .board = test::Board::NvParallel, .faults = {"no-map:registers"}, .args = {"-v"},
     .failure = "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_prom_stuck_c", .board = test::Board::NvParallel, .faults = {"prom-stuck"}, .args = {"-c"},
     .failure = "Error: Could not enable the PROM pins!\nError: accessing EEPROM\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_no_map_registers_c", .board = test::Board::NvParallel, .faults = {"no-map:registers"}, .args = {"-c"},
     .failure = "mapping physical address failed\nCannot map NV34 (GeForce FX 5200) with PCI ID=0x322.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // The NVIDIA path reads the ROM through the register window and never maps the expansion ROM.
    {.name = "nv_no_map_rom_v", .board = test::Board::NvParallel, .faults = {"no-map:rom"}, .args = {"-v"},
     .failure = "VGA card Model name: CARD\n\nBIOS version: A1\n",
     .status = 0, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_image_missing_p", .board = test::Board::NvParallel, .image = ImageFile::Missing, .args = {"-p", "new.rom"},
     .failure = "Cannot open file: new.rom.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_image_directory_p", .board = test::Board::NvParallel, .image = ImageFile::Directory, .args = {"-p", "new.rom"},
     .failure = "Cannot open file: new.rom.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // A cut image is refused before anything is erased.
    {.name = "nv_image_short_p", .board = test::Board::NvParallel, .image = ImageFile::Short, .args = {"-p", "new.rom"},
     .failure = "ROM file and chip PCI Vendor, Device IDs match.\nError: the image in new.rom is cut short: the file holds 12288 of its 65536 bytes.\n\nFlash Update Failed.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_save_full_disk", .board = test::Board::NvParallel, .fullDisk = true, .args = {"-s", "save.rom"},
     .failure = "Error: file write error.ERROR: Reading EEPROM to file.\nNothing was saved to \"save.rom\"; the incomplete copy was removed.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    // NVIDIA, serial part. A part that never leaves busy is not identified.
    {.name = "nv_serial_busy_forever_p", .board = test::Board::NvSerial, .faults = {"busy-forever"}, .args = {"-p", "new.rom"},
     .failure = "EEPROM man.ID,devcode (20,FF) : Supported EEPROM not found.\nERROR: Supported EEPROM not found.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_serial_busy_forever_s", .board = test::Board::NvSerial, .faults = {"busy-forever"}, .args = {"-s", "save.rom"},
     .failure = "EEPROM man.ID,devcode (20,FF) : Supported EEPROM not found.\nERROR: Supported EEPROM not found.\n",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
    {.name = "nv_serial_erase_hangs_p", .board = test::Board::NvSerial, .faults = {"erase-hangs"}, .args = {"-p", "new.rom"},
     .failure = "Exceeded maximum wait time to program a single page\nError: Programming cycle had an error ... Aborting.\n\nFlash Update Failed.\n",
     .status = 1, .erases = 1, .programmed = 0, .untouched = false},
    // The page that read back wrong is programmed again, and the run ends with the version.
    {.name = "nv_serial_flaky_p", .board = test::Board::NvSerial, .faults = {"flaky-page:0x100"}, .args = {"-p", "new.rom"},
     .failure = "Compared EEPROM with new.rom successfully, no miscompares.\nGetting ROM version and checksum.\n"
                "ROM size = 65536 bytes\nEEPROM BIOS version is :  4.34.20.35\n",
     .status = 0, .erases = 1, .programmed = 65664, .untouched = false},
    // The page with the stuck byte is tried three times; the comparison then finds the byte.
    {.name = "nv_serial_stuck_p", .board = test::Board::NvSerial, .faults = {"stuck:0x20d"}, .args = {"-p", "new.rom"},
     .failure = ".Mismatch in byte page-mode programming",
     .status = 1, .erases = 1, .programmed = 65792, .untouched = false},
    // A protected serial part: the mismatch is reported and the comparison fails.
    {.name = "nv_serial_locked_p", .board = test::Board::NvSerial, .locked = true, .args = {"-p", "new.rom"},
     .failure = ".Mismatch in byte page-mode programming",
     .status = 1, .erases = 0, .programmed = 0, .untouched = true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultCampaign, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "_fast" : "");
                         });

}  // namespace
}  // namespace vorlex

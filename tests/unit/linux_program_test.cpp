// The program on the Linux platform: what it refuses at start, runs against a fake PCI
// tree, and a smoke run on this machine's own bus.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/build_commit.h"
#include "app/run.h"
#include "linux_platform_fixture.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::LinuxPlatformFixture;

// Checks the program on the Linux platform: what stops it from opening, what runProgram prints and
// returns for a fake card, and how ports and keys behave. A run on the fake tree prepares the tree
// first, then opens the platform, goes through runIn and destroys the platform before reading the
// screen. Where a card must be left as found, its configuration bytes are compared before and
// after. The last groups use this machine's bus and the built executable, and check less where the
// result depends on the machine.
constexpr std::uint8_t kCapAgp = 0x02;
constexpr std::uint8_t kCapPciExpress = 0x10;
const std::string kBanner = "\nMorvane Flash Utility V1.5\n";

// Runs the program with the working directory in the fake tree's directory.
int runIn(LinuxPlatformFixture& fixture, LinuxPlatform& platform, std::vector<std::string> args) {
    // The working directory belongs to the whole process. Switching it makes bare names such as
    // quendrix.cfg and saved.rom land in the fake tree, and later tests need the old one back.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(fixture.tree.directory());
    args.insert(args.begin(), "vorlex");
    const int status = runProgram(platform, args);
    std::filesystem::current_path(saved);
    return status;
}

// The kernel puts brackets around the mode in force: integrity in the first text, none in the
// second. That the same tree then opens shows that the lockdown file alone caused the refusal.
TEST(StartRefusals, ALockedDownKernelIsRefusedBeforeAnythingIsRead) {
    LinuxPlatformFixture fixture;
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    fixture.tree.setLockdown("none [integrity] confidentiality\n");
    std::string why;
    EXPECT_FALSE(fixture.open(why));
    EXPECT_NE(why.find("locked down (integrity)"), std::string::npos) << why;
    fixture.tree.setLockdown("[none] integrity confidentiality\n");
    EXPECT_TRUE(fixture.open(why)) << why;
}

TEST(StartRefusals, AnUnreadableConfigurationFileNamesTheDeviceAndWhatToDo) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    fixture.tree.makeConfigUnreadable({1, 0, 0});
    std::string why;
    EXPECT_FALSE(fixture.open(why));
    EXPECT_NE(why.find("cannot read the configuration space of 0000:01:00.0"), std::string::npos) << why;
    EXPECT_NE(why.find("run vorlex as root"), std::string::npos) << why;
}

TEST(StartRefusals, NoMemoryDeviceOrNoPciTreeSaySo) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto options = fixture.options();
    options.memoryDevice = fixture.tree.directory() + "/no-mem";
    std::string why;
    EXPECT_FALSE(LinuxPlatform::open(options, why));
    EXPECT_NE(why.find("cannot open " + options.memoryDevice + " (No such file or directory)"),
              std::string::npos) << why;
    options = fixture.options();
    options.pciRoot = fixture.tree.directory() + "/no-pci";
    EXPECT_FALSE(LinuxPlatform::open(options, why));
    EXPECT_NE(why.find(options.pciRoot), std::string::npos) << why;
    EXPECT_NE(why.find("run vorlex as root"), std::string::npos) << why;
}

TEST(ProgramOnFakeTree, NoDisplayControllerIsAnUnknownCard) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-v"}), 0);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis VGA card is UNKNOWN\n\n");
    EXPECT_TRUE(fixture.refusals.empty());
}

// Vendor 0x1002 on bus 1 would lead to the ATI path, yet the later controller on bus 2, vendor
// 0x1039, decides the message.
TEST(ProgramOnFakeTree, VendorDetectionTakesTheLastOfTwoDisplayControllers) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    fixture.tree.addDisplay({2, 0, 0}, 0x1039, 0x6330, kCapPciExpress);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-c"}), 0);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is SiS VGA card\n\n");
}

TEST(ProgramOnFakeTree, AnAtiCardTakesTheAtiPathWhichNeedsItsConfigurationFile) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    const auto before = fixture.tree.config({1, 0, 0});
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-s", "saved.rom"}), 1);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\nError opening quendrix.cfg\n");
    EXPECT_EQ(fixture.tree.config({1, 0, 0}), before);
}

// An ATI card as the kernel shows it: frame buffer, I/O range, register aperture and an
// expansion ROM whose range the memory device file backs.
class AtiCardOnFakeTree : public ::testing::Test {
protected:
    static constexpr FakeFunction kCard{1, 0, 0};
    static constexpr std::uint32_t kFrameBuffer = 0xD8000000;
    static constexpr std::uint32_t kRegisters = 0xD0100000;
    static constexpr std::uint32_t kRom = 0xC0000000;
    static constexpr std::uint32_t kRomBytes = 0x10000;

    void SetUp() override {
        auto& tree = fixture.tree;
        tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
        // A chip without the HDCP kilobyte, so the whole ROM is saved.
        tree.addDisplay(kCard, 0x1002, 0x5159, kCapAgp);
        tree.setConfig(kCard, 0x04, {0x03, 0x00});  // I/O and memory decoding on
        tree.addMemoryBar(kCard, 0, kFrameBuffer, 0x8000000);
        tree.addIoBar(kCard, 1, 0xC000, 0x100);
        tree.addMemoryBar(kCard, 2, kRegisters, 0x10000);
        tree.addRom(kCard, kRom, kRomBytes);
        tree.writeResourceFile(kCard, 2, 0xE4, {0x00, 0x00, 0x40, 0x00});  // strap 4: parallel
        rom.resize(kRomBytes);
        // Multiplying by 7 gives 256 different bytes per 256-byte page, and the page number shifts
        // each page: offset 0x001 holds 0x07, offset 0x101 holds 0x08. No two of the 256 pages are
        // equal, so data read from a wrong page shows up.
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        rom[0] = 0x55;
        rom[1] = 0xAA;
        rom[2] = 0x80;  // 0x80 blocks of 512 bytes: 64 KiB
        tree.writeMemory(kRom, rom);
        // The asic line carries 5159, the device id given to addDisplay above, so the program
        // finds a chip entry for this card instead of stopping.
        const std::string cfg = "asic 5159 ffff QY-Chip-5159 ffff 0 0\nrom b5bf SST39SF010 20000 0\n";
        testing::writeFileBytes(tree.directory() + "/quendrix.cfg", 0,
                                std::vector<std::uint8_t>(cfg.begin(), cfg.end()));
    }

    // Keeps the low 16 bits, which the program prints as four hex digits. The full sum is at most
    // 65536 * 255 = 16711680, so unsigned cannot overflow before the mask.
    unsigned romSum() const {
        unsigned sum = 0;
        for (const std::uint8_t b : rom) sum += b;
        return sum & 0xFFFF;
    }

    LinuxPlatformFixture fixture;
    // The expected image, separate from the memory file: a test that edits it must call
    // writeMemory again before the run.
    std::vector<std::uint8_t> rom;
};

TEST_F(AtiCardOnFakeTree, SaveWritesTheRomFromTheMemoryDeviceAndPutsTheCardBack) {
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-s", "saved.rom"}), 0);
    // Asked while the platform still exists, this shows that the run itself released its windows
    // and did not leave them to the destructor.
    EXPECT_EQ(platform->liveWindows(), 0u);
    platform.reset();
    char line[80];
    std::snprintf(line, sizeof line, "     Size = 65536 Bytes      Checksum = 0x%04X\n", romSum());
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\nFile 'saved.rom':\n" + line);
    EXPECT_EQ(testing::readFileBytes(fixture.tree.directory() + "/saved.rom", 0, kRomBytes), rom);
    EXPECT_EQ(fixture.tree.config(kCard), before);
    EXPECT_TRUE(fixture.refusals.empty());
}

TEST_F(AtiCardOnFakeTree, ChecksumIsTakenThroughTheSameWindows) {
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-c"}), 0);
    platform.reset();
    char sum[64];
    std::snprintf(sum, sizeof sum, "\nROM Check Sum (fill unused with ffh) = %04X\n", romSum());
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\n" + sum);
    EXPECT_TRUE(fixture.refusals.empty());
}

TEST_F(AtiCardOnFakeTree, ModelAndVersionComeFromTheMakerBlockInTheRom) {
    // A maker block of level 17 at 0x100 and a sign-on text at 0x80; nothing else in the
    // searched ranges that could be taken for a block or a part number.
    std::fill(rom.begin() + 0x80, rom.begin() + 0x300, 0);
    const std::string signOn = "TEST BIOS";
    std::copy(signOn.begin(), signOn.end(), rom.begin() + 0x80);
    // The literal is split because a \x escape takes in all hex digits that follow it: in one
    // piece, the F and A of the name would become part of the number.
    const std::string block = "$KQ\x11" "FAKETREE";
    std::copy(block.begin(), block.end(), rom.begin() + 0x100);
    // Four bytes of tag and level and eight of name fill offsets 0 to 11, so the version follows
    // at 12 and 13; 'B' and 7 print as B7.
    rom[0x100 + 12] = 'B';
    rom[0x100 + 13] = 7;
    fixture.tree.writeMemory(kRom, rom);
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-v"}), 0);
    EXPECT_EQ(platform->liveWindows(), 0u);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\n"
                                          "\nVGA card Model name: FAKETREE\n"
                                          "\nBIOS version: B7\n"
                                          "\nSign on message: TEST BIOS");
    EXPECT_EQ(fixture.tree.config(kCard), before);
    EXPECT_TRUE(fixture.refusals.empty());
}

// The bound driver is what differs from the successful save above. The run stops at the register
// range with status 1, and neither a configuration change nor a saved.rom may remain.
TEST_F(AtiCardOnFakeTree, ACardTheDriverHoldsIsRefusedAndLeftAsItWas) {
    fixture.tree.bindDriver(kCard, "radeon");
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-s", "saved.rom"}), 1);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\nReg mapping error.\n");
    ASSERT_FALSE(fixture.refusals.empty());
    for (const std::string& refusal : fixture.refusals)
        EXPECT_NE(refusal.find("held by the kernel driver \"radeon\""), std::string::npos) << refusal;
    EXPECT_EQ(fixture.tree.config(kCard), before);
    EXPECT_FALSE(std::filesystem::exists(fixture.tree.directory() + "/saved.rom"));
}

// A card whose ROM does not answer at the address the kernel gave it: the program moves the
// frame buffer to 0x80000000 and puts the ROM in its place. Below, the kernel's map of the
// machine decides whether that may be done.
class UnansweringRomOnFakeTree : public AtiCardOnFakeTree {
protected:
    // The base SetUp has to come first: it writes the good image to kRom, and the 0xFF bytes must
    // replace that image for the ROM to seem silent.
    void SetUp() override {
        AtiCardOnFakeTree::SetUp();
        fixture.tree.writeMemory(kRom, std::vector<std::uint8_t>(kRomBytes, 0xFF));
        // What the frame buffer's range shows, should the ROM be read there.
        fixture.tree.writeMemory(kFrameBuffer, std::vector<std::uint8_t>(kRomBytes, 0xFF));
    }

    // ram is the last address, in hex without prefix, of the RAM that starts at 1 MiB. With
    // "bfedffff" it covers 0x80000000, where the frame buffer would go; with "7fffffff" it ends
    // one byte below, and 0x80000000 to 0xbfffffff is given to nobody.
    static std::string iomem(const std::string& ram) {
        return "00000000-00000fff : Reserved\n"
               "00001000-0009fbff : System RAM\n"
               "00100000-" + ram + " : System RAM\n"
               "c0000000-febfffff : PCI Bus 0000:00\n"
               "  c0000000-c000ffff : 0000:01:00.0\n"
               "  d0100000-d010ffff : 0000:01:00.0\n"
               "  d8000000-dfffffff : 0000:01:00.0\n";
    }
};

// The frame buffer is 0x8000000 bytes long, so from 0x80000000 it would reach 0x87ffffff, well
// inside the RAM. With that write dropped, the ROM cannot take its place and the run ends with
// status 1.
TEST_F(UnansweringRomOnFakeTree, MovingTheFrameBufferOverRamIsRefusedAndTheAdapterIsNotOpened) {
    fixture.tree.setIomem(iomem("bfedffff"));
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-c"}), 1);
    EXPECT_EQ(platform->liveWindows(), 0u);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\nRom mapping error.\n");
    const std::vector<std::string> expected = {
        "0000:01:00.0: BAR 0 would cover 0x80000000-0x87ffffff, over 0x00100000-0xbfedffff, which the "
        "kernel has given to \"System RAM\"; the write is dropped and the card keeps its ranges"};
    EXPECT_EQ(fixture.refusals, expected);
    EXPECT_EQ(fixture.tree.config(kCard), before);
}

// The range at kRom still holds 0xFF bytes, so the right sum can come only from the image at
// 0xD8000000, after the frame buffer has moved away. Equal configuration bytes then show that the
// move was undone.
TEST_F(UnansweringRomOnFakeTree, WhereNothingIsGivenTheMoveIsMadeAndUndone) {
    fixture.tree.setIomem(iomem("7fffffff"));
    // The ROM as the card shows it at the frame buffer's address once it has been moved there.
    fixture.tree.writeMemory(kFrameBuffer, rom);
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-c"}), 0);
    platform.reset();
    char sum[64];
    std::snprintf(sum, sizeof sum, "\nROM Check Sum (fill unused with ffh) = %04X\n", romSum());
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\n" + sum);
    EXPECT_TRUE(fixture.refusals.empty());
    EXPECT_EQ(fixture.tree.config(kCard), before);
}

// No map is set here, so the iomem file does not exist. What lies at 0x80000000 is then unknown,
// and since it is outside the card's own ranges the move is refused, just as it is over RAM.
TEST_F(UnansweringRomOnFakeTree, WithoutTheKernelsMapTheMoveIsRefused) {
    const auto before = fixture.tree.config(kCard);
    auto platform = fixture.open();
    EXPECT_EQ(runIn(fixture, *platform, {"-c"}), 1);
    platform.reset();
    EXPECT_EQ(fixture.screen(), kBanner + "\nThis is ATi VGA card\nRom mapping error.\n");
    const std::vector<std::string> expected = {
        "0000:01:00.0: BAR 0 would cover 0x80000000-0x87ffffff, outside the ranges the kernel gave the "
        "card, and what lies there cannot be told: " + fixture.tree.iomemFile() +
        " cannot be read (No such file or directory); the write is dropped and the card keeps its ranges"};
    EXPECT_EQ(fixture.refusals, expected);
    EXPECT_EQ(fixture.tree.config(kCard), before);
}

// A port becomes an offset into the resource file: 0xC0E0 less the base 0xC000 is 0xE0. The bytes
// there are little-endian, so the dword is 0x11223344 and the word two bytes further on is 0x1122.
TEST(PlatformPorts, ACardsIoRangeIsReachedThroughItsResourceFile) {
    LinuxPlatformFixture fixture;
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    fixture.tree.addIoBar({1, 0, 0}, 1, 0xC000, 0x100);
    fixture.tree.writeResourceFile({1, 0, 0}, 1, 0xE0, {0x44, 0x33, 0x22, 0x11});
    auto platform = fixture.open();
    EXPECT_EQ(platform->in32(0xC0E0), 0x11223344u);
    EXPECT_EQ(platform->in16(0xC0E2), 0x1122u);
    platform->out8(0xC010, 0xA5);
    EXPECT_EQ(fixture.tree.readResourceFile({1, 0, 0}, 1, 0x10, 1), (std::vector<std::uint8_t>{0xA5}));
    // A dword that would run past the range reads all ones.
    EXPECT_EQ(platform->in32(0xC0FE), 0xFFFFFFFFu);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_NE(fixture.refusals[0].find("0xc0fe"), std::string::npos) << fixture.refusals[0];
}

// Two reads and a write go to the same port but leave one refusal, so polling a port does not fill
// the output with repeated lines.
TEST(PlatformPorts, APortOfNoCardReadsAllOnesAndIsToldOnce) {
    LinuxPlatformFixture fixture;
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    EXPECT_EQ(platform->in8(0x3C4), 0xFFu);
    platform->out8(0x3C4, 1);
    EXPECT_EQ(platform->in8(0x3C4), 0xFFu);
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_NE(fixture.refusals[0].find("0x03c4"), std::string::npos) << fixture.refusals[0];
}

TEST(PlatformPorts, TheIoRangeOfACardADriverHoldsIsNotTouched) {
    LinuxPlatformFixture fixture;
    fixture.tree.addDisplay({1, 0, 0}, 0x1002, 0x5157, kCapAgp);
    fixture.tree.addIoBar({1, 0, 0}, 1, 0xC000, 0x100);
    fixture.tree.writeResourceFile({1, 0, 0}, 1, 0xE0, {0x44});
    fixture.tree.bindDriver({1, 0, 0}, "radeon");
    auto platform = fixture.open();
    EXPECT_EQ(platform->in8(0xC0E0), 0xFFu);
    platform->out8(0xC0E0, 0);
    EXPECT_EQ(fixture.tree.readResourceFile({1, 0, 0}, 1, 0xE0, 1), (std::vector<std::uint8_t>{0x44}));
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_NE(fixture.refusals[0].find("\"radeon\""), std::string::npos);
}

// readKey takes 'n' without showing it and readKeyEcho takes 'y', so the screen holds "y" alone.
// keyWaiting consumes nothing, and at the end of the input it answers false instead of stopping
// the run.
TEST(PlatformKeys, KeysComeFromStandardInputAndEchoWhenAsked) {
    LinuxPlatformFixture fixture("ny");
    fixture.tree.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    auto platform = fixture.open();
    EXPECT_TRUE(platform->keyWaiting());
    EXPECT_EQ(platform->readKey(), 'n');
    EXPECT_EQ(platform->readKeyEcho(), 'y');
    EXPECT_FALSE(platform->keyWaiting());
    // Input that has ended cannot be waited on: the run ends, putting back what it changed.
    try {
        platform->readKey();
        ADD_FAILURE() << "the read returned";
    } catch (const PlatformStop& stop) {
        EXPECT_EQ(stop.status, 1);
    }
    platform.reset();
    EXPECT_EQ(fixture.screen(), "y");
    ASSERT_EQ(fixture.refusals.size(), 1u);
    EXPECT_NE(fixture.refusals[0].find("standard input ended"), std::string::npos);
}

// Reads the class files itself, so the smoke tests do not lean on the program's own detection. A
// class such as 0x030000 starts with 0x03, the PCI base class of display controllers. An
// unreadable class file leaves code empty and counts as no display; a missing devices directory
// makes the iterator throw.
bool hasDisplayController(const std::string& pciRoot) {
    for (const auto& entry : std::filesystem::directory_iterator(pciRoot + "/devices")) {
        std::ifstream classFile(entry.path() / "class");
        std::string code;
        classFile >> code;
        if (code.rfind("0x03", 0) == 0) return true;
    }
    return false;
}

// The machine's own bus, read through libpci; a file stands for the memory device, which
// the run does not need without a card.
TEST(SmokeOnThisMachine, TheProgramReadsTheRealBus) {
    const std::string root = "/sys/bus/pci";
    if (!std::filesystem::exists(root + "/devices")) GTEST_SKIP() << "no " << root << " here";
    if (::geteuid() != 0) GTEST_SKIP() << "the whole configuration header is shown only to root";
    LinuxPlatformFixture fixture;
    auto options = fixture.options();
    // The PCI root alone is real. The lockdown, iomem, lock and memory files stay those of the
    // fake tree, so the machine's own lock and lockdown state do not decide the result.
    options.pciRoot = root;
    options.lockdownFile = fixture.tree.lockdownFile();
    std::string why;
    auto platform = LinuxPlatform::open(options, why);
    ASSERT_TRUE(platform) << why;
    const std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(fixture.tree.directory());
    const int status = runProgram(*platform, {"vorlex", "-v"});
    std::filesystem::current_path(saved);
    platform.reset();
    const std::string screen = fixture.screen();
    EXPECT_EQ(screen.rfind(kBanner, 0), 0u) << screen;
    // With a real card the rest of the screen depends on that card. The skip stands after the
    // banner check so that the banner is checked there too.
    if (hasDisplayController(root)) GTEST_SKIP() << "this machine has a display controller: " << screen;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen, kBanner + "\nThis VGA card is UNKNOWN\n\n");
}

#ifdef VORLEX_EXECUTABLE
// What a shell command left behind. A status of -1 means it did not start or did not exit
// normally; real exit statuses run from 0 to 255.
struct Finished {
    int status = -1;
    std::string output;
};

// Reads standard output to its end before pclose waits for the command; closing the pipe sooner
// could kill one that is still writing. Standard error is captured only if the command redirects
// it.
Finished runCommand(const std::string& command) {
    Finished result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// Standard error is joined in so that the tests see messages from either stream, and the empty
// input keeps a run that wants a key from waiting.
Finished runExecutable(const std::string& arguments) {
    return runCommand(std::string(VORLEX_EXECUTABLE) + " " + arguments + " 2>&1 </dev/null");
}

TEST(SmokeOnThisMachine, TheExecutableRunsOrSaysWhatIsMissing) {
    const Finished run = runExecutable("-v");
    if (::geteuid() != 0) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("must run as root"), std::string::npos) << run.output;
        return;
    }
    // A refusal to start begins with "vorlex: " where a run would print the banner. It depends on
    // the machine's kernel and files, so it skips the test and does not fail it.
    if (run.status == 1 && run.output.rfind("vorlex: ", 0) == 0)
        GTEST_SKIP() << "this machine refuses what vorlex needs: " << run.output;
    EXPECT_EQ(run.output.rfind(kBanner, 0), 0u) << run.output;
    if (!hasDisplayController("/sys/bus/pci")) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, kBanner + "\nThis VGA card is UNKNOWN\n\n");
    }
}

// The executable locks the system's lock file before anything else; with the lock held here,
// it says who holds it and ends with the status of a run that cannot start.
TEST(SmokeOnThisMachine, TheExecutableStopsWhileAnotherRunHoldsTheLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "the executable refuses to start without root first";
    std::string why;
    auto lock = RunLock::take(kDefaultLockDirectory, why);
    if (!lock) GTEST_SKIP() << "the lock is not to be had here: " << why;
    const Finished run = runExecutable("-v");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "vorlex: another vorlex run holds " + lockFilePath(kDefaultLockDirectory) + " (process " +
                              std::to_string(::getpid()) +
                              "): only one run at a time may work on the cards, so this one ends before "
                              "touching any; run it again when that one has ended\n");
}

// The executable's own options are answered before the root check, the lock and /dev/mem:
// as an ordinary user (the test drops root for them when it has it), standard error apart.
Finished runAsOrdinaryUser(const std::string& arguments) {
    // User id, group id and supplementary groups are all dropped, since a group kept from root
    // could still open files. When the test runs as root, setpriv must be installed, or the shell
    // reports a failure in place of the program's status.
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return runCommand(user + VORLEX_EXECUTABLE + " " + arguments + " 2>/dev/null </dev/null");
}

TEST(ExecutableOptions, HelpListsEveryCommandOfBothPathsWithoutRoot) {
    const Finished run = runAsOrdinaryUser("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("usage: vorlex [", 0), 0u) << run.output;
    for (const char* entry : {"--help", "--version", "--list", "--read FILE", "--verify FILE", "--card BUS:SLOT", "-p FILE", "-u FILE", "-pm N FILE", "-s FILE",
                              "-v ", "-c ", "-i ", "-f ", "-d ", "-ps ", "-nw ", "-nl ", "-? "})
        EXPECT_NE(run.output.find(std::string("\n  ") + entry), std::string::npos) << entry << " missing from\n" << run.output;
}

// Standard error alone, as an ordinary user.
Finished errorsAsOrdinaryUser(const std::string& arguments) {
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return runCommand(user + VORLEX_EXECUTABLE + " " + arguments + " 2>&1 >/dev/null </dev/null");
}

// --read, --verify and --card given in a way that names no one thing to do are usage errors,
// found before the root check: status 2 and the line that says what is wrong.
TEST(ExecutableOptions, TheWayBackMisusedIsAUsageErrorWithoutRoot) {
    const struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"--read", "vorlex: --read needs a file name\n"},
        {"--verify --", "vorlex: --verify needs a file name\n"},
        {"--card", "vorlex: --card needs the card's address, BUS:SLOT\n"},
        {"--read a.rom --verify b.rom", "vorlex: --read and --verify are two commands: give one of them\n"},
        {"--card 01:00 -s a.rom", "vorlex: --card goes with --read, --verify or --restore\n"},
        {"--read a.rom -v", "vorlex: --read runs in place of a program command and takes no program arguments\n"},
        {"--verify a.rom --snapshot twin",
         "vorlex: --verify runs in place of a program command and takes no program arguments\n"},
        {"--restore", "vorlex: --restore needs a file name\n"},
        {"--restore a.rom --read b.rom", "vorlex: --read and --restore are two commands: give one of them\n"},
        {"--other-card --verify a.rom", "vorlex: --other-card goes with --restore\n"},
        {"--restore a.rom -p b.rom",
         "vorlex: --restore runs in place of a program command and takes no program arguments\n"},
    };
    for (const auto& c : cases) {
        const Finished run = errorsAsOrdinaryUser(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.output.substr(0, run.output.find('\n') + 1), c.line) << c.arguments;
        EXPECT_NE(run.output.find("\nusage: vorlex ["), std::string::npos) << run.output;
    }
}

// Without root the way back does not start; --verify then says it compared nothing (3), which
// a script must not take for a part found different (1).
TEST(ExecutableOptions, TheWayBackNeedsRootAndAVerificationNotMadeIsNoDifference) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test drops root to run the executable as an ordinary user";
    const Finished read = errorsAsOrdinaryUser("--read /nonexistent/a.rom");
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.output.find("must run as root"), std::string::npos) << read.output;
    const Finished verify = errorsAsOrdinaryUser("--verify /nonexistent/a.rom");
    EXPECT_EQ(verify.status, 3);
    EXPECT_NE(verify.output.find("must run as root"), std::string::npos) << verify.output;
}

TEST(ExecutableOptions, VersionNamesTheBuildsCommitWithoutRoot) {
    const Finished run = runAsOrdinaryUser("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("vorlex 1.5 (commit ") + VORLEX_BUILD_COMMIT + ")\n");
}

TEST(ExecutableOptions, ListWorksWithoutRootAndBesideARunHoldingTheLock) {
    std::string why;
    auto lock = ::geteuid() == 0 ? RunLock::take(kDefaultLockDirectory, why) : std::nullopt;
    const Finished run = runAsOrdinaryUser("--list");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("quendrix.cfg: ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\n  address       ids        class   link"), std::string::npos) << run.output;
}
#endif

}  // namespace
}  // namespace vorlex::linuxhw

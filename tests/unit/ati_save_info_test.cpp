// The read-only commands of the ATI path (-s, -v, -c) on simulated cards, through the whole
// program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ati_images.h"
#include "ati_run.h"
#include "sim_harness.h"

namespace vorlex::test {
namespace {

const std::string kHead = "\nMorvane Flash Utility V1.5\n\nThis is ATi VGA card\n";
// What the firmware left on the first card of a machine without "bars": BAR 0 (prefetchable)
// and the assigned, switched-off ROM base.
const std::string kCardRestored =
    "card 0 command=0x0007 bar0=0xc0000008 rom=0xcffc0000 erases=0 programmed=0 write_path=closed";

// Builds one card object. The image name is fixed, so a test has to write card.rom before it runs
// the program. The extra text goes in unquoted after a comma and must therefore be complete key
// and value pairs, such as "rom_bar": "unassigned".
std::string card(const std::string& device, const std::string& flash, const std::string& extra = "",
                 int slot = 0) {
    return R"({ "vendor": "ati", "device": ")" + device + R"(", "bus": 1, "slot": )" + std::to_string(slot) +
           R"(, "flash": ")" + flash + R"(", "rom": "card.rom")" + (extra.empty() ? "" : ", " + extra) + " }";
}
std::string machine(const std::string& cards) { return R"({ "cards": [ )" + cards + " ] }"; }

// A ROM of zero bytes but its signature and length byte: its sums are easy to work out.
Bytes plainRom(std::uint8_t lengthBlocks, std::size_t size = 0x20000) {
    // Only three bytes are nonzero, so length 0x80 gives 0x55 + 0xAA + 0x80 = 0x17F for any range
    // that includes the first three bytes.
    return RomBuilder(size, 0x00).signature().lengthBlocks(lengthBlocks).build();
}

class AtiReadOnly : public ::testing::Test {
protected:
    // The configuration is written before each test, because the runs look up their part and chip
    // definitions in it.
    void SetUp() override { dir.write("quendrix.cfg", exampleConfig()); }
    ScratchDir dir;
};

// -c -------------------------------------------------------------------------------------

struct ChecksumCase {
    // Counted in blocks of 512 bytes: 0x80 is 64 KiB and 0xFF is 130560 bytes.
    std::uint8_t lengthBlocks;
    const char* checksum;  // 0x55 + 0xAA + length byte, plus 0xFF a byte up to 64 KiB
};

TEST_F(AtiReadOnly, ChecksumAddsFFForEveryByteUpTo64K) {
    // Only 16 bits of the sum are printed. For 0x40 the fill is 0x8000 x 0xFF = 0x7F8000, and
    // adding 0x13F gives 0x7F813F, shown as 813F. With length 0 not even the signature is summed.
    const ChecksumCase cases[] = {
        {0x80, "017F"},  // 64 KiB: nothing added
        {0x40, "813F"},  // 32 KiB: 0x13F + 0x8000 x 0xFF
        {0xFF, "01FE"},  // past 64 KiB: summed over its whole length, no fill
        {0x00, "0000"},  // nothing summed: 0x10000 x 0xFF wraps to 0
    };
    for (const ChecksumCase& c : cases) {
        SCOPED_TRACE(c.checksum);
        dir.write("card.rom", plainRom(c.lengthBlocks));
        const AtiRun r = runAti(machine(card("0x5157", "SST39SF010")), {"-c", "-ps"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kHead + "\nROM Check Sum (fill unused with ffh) = " + c.checksum + "\n");
        EXPECT_EQ(dir.read("errorid.tmp"), "PASS\n");
        // A read-only command has to leave the command register, BAR 0 and the ROM base as it
        // found them, with nothing erased or programmed.
        EXPECT_EQ(r.cardLine(0), kCardRestored);
    }
}

struct RefusalCase {
    const char* name;
    std::string machineJson;
    std::string message;
};

// -c and -v that cannot do their job end with status 1 and write no "PASS".
TEST_F(AtiReadOnly, ChecksumAndInfoFailuresAreNoSuccess) {
    dir.write("card.rom", plainRom(0x80, 0x10000));
    // The cases fail at successive depths: no card taken up, registers not mapped, ROM window not
    // mapped, and finally a card that is found but lacks the definition for its serial ROM. The
    // faults are injected through the extra card keys.
    const RefusalCase cases[] = {
        {"no covered adapter", machine(card("0x1234", "SST39SF010")), "ATI video adapter not found.\n"},
        {"register aperture refused", machine(card("0x5157", "SST39SF010", R"("faults": ["no-map:registers"])")),
         "Reg mapping error.\n"},
        {"ROM window refused", machine(card("0x5157", "SST39SF010", R"("faults": ["no-map:rom"])")),
         "Rom mapping error.\n"},
        {"no definition of its ROM kind", machine(card("0x514C", "AT25F512")),
         "Adapter 0 (device ID 0x514C) has no \"asic_sf\" definition in quendrix.cfg.\n"},
    };
    for (const RefusalCase& c : cases) {
        // Both commands must fail with the same message and status, so they run over the same
        // table.
        for (const char* command : {"-c", "-v"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            // A file left by an earlier run would make the check below fail for the wrong reason,
            // so each run starts without one.
            std::filesystem::remove(dir.path() / "errorid.tmp");
            const AtiRun r = runAti(c.machineJson, {command, "-ps"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output, kHead + c.message);
            EXPECT_FALSE(dir.exists("errorid.tmp"));
            // Holds for failures after the card was already switched over as well: the error paths
            // must restore it too.
            EXPECT_EQ(r.cardLine(0), kCardRestored);
        }
    }
}

// -s -------------------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    std::string device;
    std::string flash;
    std::string extra;      // more card keys
    const char* kilobytes;  // null: no count
    // Bytes expected in the file, which the printed size has to match.
    std::uint32_t saved;
    // Sum of the saved bytes plus 0xFF for each byte short of 64 KiB, cut to 16 bits.
    const char* checksum;
};

TEST_F(AtiReadOnly, SaveLengthRules) {
    // Counts outside 0 to 128 KiB, such as 500 or -1, save the full 128 KiB. On the HDCP chips the
    // last KiB is left out, so the limit is 63 KiB or, with the 128 KiB serial part, 127 KiB; a
    // smaller request stands. Saving 64512 bytes leaves 1024 to fill: 1024 x 0xFF = 0x3FC00, plus
    // 0x17F is 0x3FD7F, printed as FD7F.
    const SaveCase cases[] = {
        {"length byte", "0x514C", "SST39SF010", "", nullptr, 65536, "017F"},
        {"32 KiB asked", "0x514C", "SST39SF010", "", "32", 32768, "817F"},
        {"nothing asked", "0x514C", "SST39SF010", "", "0", 0, "0000"},
        {"above 128 KiB", "0x514C", "SST39SF010", "", "500", 131072, "017F"},
        {"negative", "0x514C", "SST39SF010", "", "-1", 131072, "017F"},
        {"HDCP chip, parallel, 64 KiB asked", "0x5157", "SST39SF010", "", "64", 64512, "FD7F"},
        {"HDCP chip, parallel, 63 KiB asked", "0x5157", "SST39SF010", "", "63", 64512, "FD7F"},
        {"HDCP chip, parallel, length byte", "0x4C57", "SST39SF010", "", nullptr, 64512, "FD7F"},
        {"HDCP chip, parallel, 62 KiB asked", "0x5157", "SST39SF010", "", "62", 63488, "F97F"},
        // Past 64 KiB nothing is added for the bytes not saved.
        {"HDCP chip, 128 KiB serial, 500 asked", "0x4C57", "AT25F1024", "", "500", 130048, "017F"},
        {"HDCP chip, 128 KiB serial, 127 asked", "0x5157", "AT25F1024", "", "127", 130048, "017F"},
        {"HDCP chip, 128 KiB serial, 126 asked", "0x5157", "AT25F1024", "", "126", 129024, "017F"},
        {"HDCP chip, 64 KiB serial, 128 asked", "0x5157", "AT25F512", "", "128", 64512, "FD7F"},
        {"other chip, serial", "0x5159", "AT25F1024", "", "128", 131072, "017F"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is as large as the named part. The comparison below takes c.saved bytes from
        // it, so no row may expect more than the image holds.
        const Bytes rom = plainRom(0x80, c.flash == "AT25F512" ? 0x10000 : 0x20000);
        dir.write("card.rom", rom);
        // Removing the previous round's file makes the later read prove that this run wrote one.
        std::filesystem::remove(dir.path() / "out.rom");
        std::vector<std::string> args{"-s", "out.rom"};
        // A missing count and "0" differ: without the argument the ROM's length byte decides,
        // while "0" saves nothing.
        if (c.kilobytes) args.push_back(c.kilobytes);
        const AtiRun r = runAti(machine(card(c.device, c.flash, c.extra)), args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kHead + "File 'out.rom':\n     Size = " + std::to_string(c.saved) +
                                " Bytes      Checksum = 0x" + c.checksum + "\n");
        // Compares the contents with the start of the image, so a right length with wrong or
        // shifted bytes still fails.
        EXPECT_EQ(readFile(dir.path() / "out.rom"), Bytes(rom.begin(), rom.begin() + c.saved));
        EXPECT_EQ(r.cardLine(0), kCardRestored);
    }
}

TEST_F(AtiReadOnly, SaveRefusals) {
    dir.write("card.rom", plainRom(0x80));
    const std::string one = machine(card("0x5157", "SST39SF010"));
    struct Case {
        std::vector<std::string> args;
        // In the second case size and checksum come before the error, which shows that the ROM has
        // been read by the time the file fails to open.
        std::string message;
    } cases[] = {
        {{"-s"}, "Format : vorlex -s <filename> [kbytes]\n"},
        {{"-s", "missing-dir/out.rom"},
         "File 'missing-dir/out.rom':\n     Size = 64512 Bytes      Checksum = 0xFD7F\n\"missing-dir/out.rom\" File open error.\n"},
    };
    for (const Case& c : cases) {
        const AtiRun r = runAti(one, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, kHead + c.message);
        EXPECT_EQ(r.cardLine(0), kCardRestored);
    }
    // A device the program does not cover gives a message with the adapter number here, unlike -c
    // and -v, and no output file may appear.
    const AtiRun none = runAti(machine(card("0x1234", "SST39SF010")), {"-s", "out.rom"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, kHead + "Adapter 0 not found.\n");
    EXPECT_FALSE(dir.exists("out.rom"));
}

// The bus accesses of a run, from the trace's closing "end" line.
std::uint64_t accessesOf(const AtiRun& r) {
    // A trace without the field counts as 0. Otherwise the number starts right after the key, and
    // stoull stops at the first character that is not a digit.
    const auto at = r.trace.find(" accesses=");
    return at == std::string::npos ? 0 : std::stoull(r.trace.substr(at + std::string(" accesses=").size()));
}

// A save to something that is not a regular file is refused before the card is read: the
// run makes no more bus accesses than one whose command line is refused at once.
TEST_F(AtiReadOnly, SaveToWhatIsNotARegularFileIsRefusedBeforeTheCardIsRead) {
    dir.write("card.rom", plainRom(0x80));
    dir.write("victim", std::string("kept"));
    const std::string one = machine(card("0x514C", "SST39SF010"));
    // Baseline: a command line without a file name is refused at once, so its accesses are those a
    // run makes anyway.
    const AtiRun usage = runAti(one, {"-s"});
    const AtiRun saved = runAti(one, {"-s", "out.rom"});
    ASSERT_EQ(saved.status, 0);
    // Guards the equality checks below. If a real save did not count more accesses than the
    // baseline, equal counts would prove nothing.
    ASSERT_GT(accessesOf(saved), accessesOf(usage));

    ASSERT_EQ(::mkfifo((dir.path() / "fifo.rom").c_str(), 0644), 0);
    // A reader, so that a save that wrongly opened the FIFO fails the test instead of hanging it.
    const int reader = ::open((dir.path() / "fifo.rom").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::filesystem::create_directory(dir.path() / "dir.rom");
    // The link leads to an ordinary file, so the refusal must come from the link itself and not
    // from what it points to.
    std::filesystem::create_symlink("victim", dir.path() / "link.rom");
    for (const char* name : {"fifo.rom", "dir.rom", "link.rom"}) {
        SCOPED_TRACE(name);
        const AtiRun r = runAti(one, {"-s", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, kHead + "\"" + name + "\" File open error.\n");
        // Equal to the baseline means that the target was examined before the card was touched.
        EXPECT_EQ(accessesOf(r), accessesOf(usage));
        EXPECT_EQ(r.cardLine(0), kCardRestored);
    }
    char byte = 0;
    // Reading gives 0 when no writer is connected and -1 when one is but sent nothing; only 1
    // means that data arrived. The reader stays open until here so that written data would still
    // be in the pipe.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO was written to";
    ::close(reader);
    // The refused targets must also survive as they were: not replaced by a regular file, filled
    // or overwritten through the link.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "fifo.rom"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "dir.rom"));
    EXPECT_EQ(dir.read("victim"), "kept");
}

// The firmware left the ROM base unassigned: the ROM is put where the frame buffer was, the
// frame buffer out of the way, and both are back afterwards.
TEST_F(AtiReadOnly, UnassignedRomBaseIsRelocatedAndRestored) {
    const Bytes rom = plainRom(0x80);
    dir.write("card.rom", rom);
    const AtiRun r = runAti(machine(card("0x514C", "SST39SF010", R"("rom_bar": "unassigned")")),
                            {"-s", "out.rom", "-d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir.path() / "out.rom"), Bytes(rom.begin(), rom.begin() + 0x10000));
    // The window at the unassigned base shows RAM, then the ROM at the frame buffer's place.
    EXPECT_NE(r.output.find("maddr:0xc0000008 raddr:       0x1 crom:          0 *crom:0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("maddr:0x80000008 raddr:0xc0000001 crom: 0xc0000000 *crom:55\n"), std::string::npos);
    EXPECT_EQ(r.cardLine(0),
              "card 0 command=0x0007 bar0=0xc0000008 rom=0x00000000 erases=0 programmed=0 write_path=closed");
}

// -v -------------------------------------------------------------------------------------

struct InfoCase {
    const char* name;
    RomSpec rom;
    std::string expected;  // after the head
};

// Fills only the maker fields that the cases vary; the others keep the defaults of MakerBlockSpec.
RomSpec withMaker(std::uint8_t level, std::string name, std::string name2, char letter, std::uint8_t number,
                  char third) {
    RomSpec spec;
    MakerBlockSpec m;
    m.level = level;
    m.name = std::move(name);
    m.name2 = std::move(name2);
    m.versionLetter = letter;
    m.versionNumber = number;
    m.versionThird = third;
    spec.maker = m;
    return spec;
}

// Puts the device id into the ROM image, not on the card. For 0x5159 the text at 0x120 selects the
// model: "4x16" gives RX17KM and "8x16" gives RX29KM, whose version is 1.1 instead of 1.0 when
// $RX29KM stands at 0x200. Without either text, model and version are not printed.
RomSpec withDevice(std::uint16_t device, std::vector<std::pair<std::uint32_t, std::string>> texts = {}) {
    RomSpec spec;
    spec.device = device;
    spec.texts = std::move(texts);
    return spec;
}

// The maker block is given so that model and version stay the same and only the message varies.
// The version A1 comes from the block's defaults.
RomSpec withSignOn(std::string text) {
    RomSpec spec;
    spec.signOn = std::move(text);
    spec.maker = MakerBlockSpec{};
    spec.maker->name = "SIGNON";
    return spec;
}

TEST_F(AtiReadOnly, InfoShowsModelAndVersion) {
    RomSpec partNumber = withMaker(17, "PARTNO", "", 'B', 2, 0);
    // Printing stops at the blank, so only 113-A1234-101 is expected.
    partNumber.partNumberText = "113-A1234-101 build";
    partNumber.texts = {{0x2A0, "KQ-MODEL TEXT"}};
    // Copied after the maker and part number are set, then stripped of its text, so the OEM
    // message has to fall back to the sign-on.
    RomSpec partNumberNoOem = partNumber;
    partNumberNoOem.texts = {};
    // The level decides which maker fields count. Level 17 shows only the first name part, 18
    // joins the second, and 22 also adds the third version character, giving F3a. The second part
    // follows a first part of eight characters, while the short XYZ ends the name and HIDDEN stays
    // out.
    const InfoCase cases[] = {
        {"level 17", withMaker(17, "ABCDEFGH", "IJKLMNOP", 'F', 3, 'a'),
         "\nVGA card Model name: ABCDEFGH\n\nBIOS version: F3\n\nSign on message:  DEMO VGA BIOS"},
        {"level 18", withMaker(18, "ABCDEFGH", "IJKLMNOP", 'F', 3, 'a'),
         "\nVGA card Model name: ABCDEFGHIJKLMNOP\n\nBIOS version: F3\n\nSign on message:  DEMO VGA BIOS"},
        {"level 22", withMaker(22, "ABCDEFGH", "IJKL", 'F', 3, 'a'),
         "\nVGA card Model name: ABCDEFGHIJKL\n\nBIOS version: F3a\n\nSign on message:  DEMO VGA BIOS"},
        {"short first part", withMaker(18, "XYZ", "HIDDEN", 'C', 12, 0),
         "\nVGA card Model name: XYZ\n\nBIOS version: C12\n\nSign on message:  DEMO VGA BIOS"},
        {"0x5046", withDevice(0x5046),
         "VGA card Model name: RW17K\n\nBIOS version: 1.0\n\nSign on message:  DEMO VGA BIOS"},
        {"0x5159 4x16", withDevice(0x5159, {{0x120, "4x16"}}),
         "VGA card Model name: RX17KM\n\nBIOS version: 1.0\n\nSign on message:  DEMO VGA BIOS"},
        {"0x5159 8x16 marked", withDevice(0x5159, {{0x120, "8x16"}, {0x200, "$RX29KM"}}),
         "VGA card Model name: RX29KM\n\nBIOS version: 1.1\n\nSign on message:  DEMO VGA BIOS"},
        {"0x5159 8x16", withDevice(0x5159, {{0x120, "8x16"}}),
         "VGA card Model name: RX29KM\n\nBIOS version: 1.0\n\nSign on message:  DEMO VGA BIOS"},
        {"0x5159 no marker", withDevice(0x5159), "\nSign on message:  DEMO VGA BIOS"},
        {"0x514C build", withDevice(0x514C, {{0x230, "wuvoz3bk.tl7"}}),
         "VGA card Model name: RZ29PN\n\nBIOS version: F3\n\nSign on message:  DEMO VGA BIOS"},
        {"0x514C first build", withDevice(0x514C, {{0x230, "wuvoz3bk.002"}}),
         "VGA card Model name: RZ29PN\n\nBIOS version: 0.1\n\nSign on message:  DEMO VGA BIOS"},
        {"0x514C unknown build", withDevice(0x514C),
         "VGA card Model name: RZ29PN\n\nBIOS version: UNKNOWN\n\nSign on message:  DEMO VGA BIOS"},
        {"unknown device", withDevice(0x5157),
         "VGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n\nSign on message:  DEMO VGA BIOS"},
        {"sign-on after a blank at 0x82", withSignOn("ab cdef"),
         "\nVGA card Model name: SIGNON\n\nBIOS version: A1\n\nSign on message: cdef"},
        {"sign-on after CR LF", withSignOn("\r\nIBM VGA"),
         "\nVGA card Model name: SIGNON\n\nBIOS version: A1\n\nSign on message: IBM VGA"},
        {"CR LF wins over the blank", withSignOn("\r\n VGA"),
         "\nVGA card Model name: SIGNON\n\nBIOS version: A1\n\nSign on message:  VGA"},
        {"part number and OEM text", partNumber,
         "\nVGA card Model name: PARTNO\n\nBIOS version: B2\n\nPart Number: 113-A1234-101\n\nOEM message: KQ-MODEL TEXT"},
        {"part number, sign-on as OEM text", partNumberNoOem,
         "\nVGA card Model name: PARTNO\n\nBIOS version: B2\n\nPart Number: 113-A1234-101\n\nOEM message:  DEMO VGA BIOS"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("card.rom", buildRom(c.rom));
        // The card is 0x5157 in every case, so the differing models can only come from the ROM
        // contents.
        const AtiRun r = runAti(machine(card("0x5157", "SST39SF010")), {"-v"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, kHead + c.expected);
        EXPECT_EQ(r.cardLine(0), kCardRestored);
    }
}

}  // namespace
}  // namespace vorlex::test

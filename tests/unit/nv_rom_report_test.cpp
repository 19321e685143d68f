// The ROM reports and checks read the ROM through the PROM window. A small register window
// stands in for the card here: the PROM enable register and a ROM shown at 0x300000 while
// the pins are enabled (zeros otherwise), so the tests see exactly what each report prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "fake_platform.h"
#include "nv/crc32.h"
#include "nv/nv_device_table.h"
#include "nv/rom_image.h"
#include "nv_image_builder.h"

namespace vorlex {
namespace {

using test::Bytes;
using test::RomBuilder;

class FakeNvWindow : public Window {
public:
    Bytes rom;
    bool promStuck = false;
    DWORD promEnable = 1;
    unsigned long accesses = 0;  // every read and write, for the checks that make none

    std::uint8_t read8(std::uint32_t offset) override {
        ++accesses;
        if (offset >= kNvPromWindow && promEnable == 0) {
            const std::uint32_t a = offset - kNvPromWindow;
            return a < rom.size() ? rom[a] : 0xFF;
        }
        return 0;
    }
    void write8(std::uint32_t, std::uint8_t) override { ++accesses; }
    std::uint32_t read32(std::uint32_t offset) override {
        ++accesses;
        if (offset == kNvPromEnable) return promStuck ? 1 : promEnable;
        return 0;
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        ++accesses;
        if (offset == kNvPromEnable) promEnable = value;
    }
    std::uint32_t linearAddress() const override { return 0xE0000000; }
    std::uint32_t size() const override { return 0x2000000; }
};

class RomReport : public ::testing::Test {
protected:
    // The card is not searched for or mapped here: both views are pointed straight at the same
    // window, so register writes through one affect the bytes read through the other.
    RomReport() : run(platform) {
        run.nv.nv_base = RegView(&window);
        run.nv.nv_base_char = ByteView(&window);
    }
    // Returns the console text and empties it, so each check sees only what was printed since the
    // previous call.
    std::string output() { return std::exchange(platform.console, std::string()); }

    test::FakePlatform platform;
    FakeNvWindow window;
    vorlex::Run run;
};

// ---- image length ----

struct SizeCase {
    // blocks is the header length in units of 512 bytes. Bit 7 of dispInfo, at 0x34, says that the
    // offset at 0x36 counts.
    std::uint8_t blocks, dispInfo;
    std::uint16_t blockOffset;
    // Stored in the byte after the start of the block and counted in units of 128 bytes.
    std::uint8_t configBlocks;
    DWORD size;
};

// The header length holds unless the block is flagged and starts past it; then the size is the
// block's offset plus its own length. The row with 0xFFFF gives 65535 + 32640 = 98175, which shows
// that the sum is not cut to 16 bits.
const SizeCase kSizeCases[] = {
    {0x80, 0x00, 0x0000, 0, 0x10000},  // no block flagged
    {0x60, 0x80, 0xC000, 5, 0xC000},   // block starts at the image end: not past it
    {0x60, 0x80, 0xC080, 2, 0xC180},   // block past the image end: 0xC080 + 2 * 128
    {0x60, 0x7F, 0xC080, 2, 0xC000},   // flag bit 7 clear: the offset is not looked at
    {0x01, 0x80, 0xFFFF, 255, 0xFFFF + 255 * 128},
    {0x20, 0x80, 0x1000, 3, 0x4000},   // inside the image
};

Bytes sizeCaseImage(const SizeCase& c) {
    // Larger than 64 KiB because the row with offset 0xFFFF has its count byte at 0x10000.
    RomBuilder rom(0x20000, 0x00);
    rom.signature().lengthBlocks(c.blocks).byte(0x34, c.dispInfo).word(0x36, c.blockOffset);
    // For the row with offset 0 this lands on byte 1 of the image, the second signature byte, so
    // the length rule must not depend on the signature.
    rom.byte(c.blockOffset + 1u, c.configBlocks);
    return rom.build();
}

TEST_F(RomReport, ImageLengthFromHeaderAndDisplayConfigurationBlock) {
    for (const SizeCase& c : kSizeCases) {
        window.rom = sizeCaseImage(c);
        // get_rom_size is called here with the pins already enabled. With them disabled the window
        // would give 0 for the length byte too.
        window.promEnable = 0;
        // A value that no row expects, so the result has to come from the call.
        DWORD size = 1;
        EXPECT_EQ(get_rom_size(run, EEPROM_ID_SST_39SF010, 0x322, &size), NVBOOL_True);
        EXPECT_EQ(size, c.size) << std::hex << int(c.blocks) << " " << c.blockOffset;
    }
}

// An image file as the program command opens it: the bytes, at the position the image
// selection leaves.
struct ImageFile {
    // Owned by this object. A file from tmpfile is removed when it is closed, so the destructor
    // leaves nothing on disk.
    std::FILE* fp = std::tmpfile();
    explicit ImageFile(const Bytes& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::rewind(fp);
    }
    ~ImageFile() { std::fclose(fp); }
    // A copy would share fp, and both destructors would close it.
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
};

TEST_F(RomReport, ImageLengthInAFileFollowsTheRomRule) {
    constexpr DWORD kImageStart = 0x100;  // a container's slot
    for (const SizeCase& c : kSizeCases) {
        // The bytes before the image are 0xEE, so a read that forgets to add the image start picks
        // up a wrong length. The length byte, for instance, is at 0x102 in this file and not at 2.
        Bytes file(kImageStart, 0xEE);
        const Bytes image = sizeCaseImage(c);
        file.insert(file.end(), image.begin(), image.end());
        ImageFile f(file);
        EXPECT_EQ(image_length_in_file(f.fp, kImageStart), std::optional<DWORD>(c.size))
            << std::hex << int(c.blocks) << " " << c.blockOffset;
    }
    // Files that end before the header bytes the rule reads claim no length.
    const Bytes flagged = sizeCaseImage(kSizeCases[2]);
    // A cut of n keeps bytes 0 to n - 1, so each one removes a byte that the rule needs: 2 the
    // length, 0x34 the flag, 0x37 the high half of the offset word, and 0xC081 the block count.
    // The image is the flagged row whose block lies past the end, as that one needs all four.
    for (const std::size_t cut : {std::size_t{2}, std::size_t{0x34}, std::size_t{0x37}, std::size_t{0xC081}}) {
        ImageFile f(Bytes(flagged.begin(), flagged.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(image_length_in_file(f.fp, 0), std::nullopt) << cut;
    }
}

struct LengthCheckCase {
    const char* what;
    // Counted from the start of the file, so it includes the slot in front of the image.
    std::size_t fileBytes;  // of an image whose header claims 0x8000
    // Where the image starts in the file; the byte counts in the messages are relative to it.
    DWORD lPtr;
    bool accepted;
    const char* line;
};

TEST_F(RomReport, ImageLengthCheckRefusesAFileCutShortOfItsImage) {
    constexpr std::size_t kSlot = 0x40;
    // The header's 0x40 blocks of 512 bytes make 32768. In the last row the file is 0x40 + 0x7E00
    // bytes long, and the message says 32256, which is 0x7E00 without the slot.
    const LengthCheckCase cases[] = {
        {"whole", 0x8000, 0, true, ""},
        {"longer than the image", 0x10000, 0, true, ""},
        {"one byte short", 0x7FFF, 0, false, "Error: the image in F.ROM is cut short: the file holds 32767 of its 32768 bytes.\n"},
        {"cut in half", 0x4000, 0, false, "Error: the image in F.ROM is cut short: the file holds 16384 of its 32768 bytes.\n"},
        {"cut in its header", 0x20, 0, false, "Error: the image in F.ROM is cut short: the file ends inside its header.\n"},
        {"whole in a slot", kSlot + 0x8000, kSlot, true, ""},
        {"short in a slot", kSlot + 0x7E00, kSlot, false, "Error: the image in F.ROM is cut short: the file holds 32256 of its 32768 bytes.\n"},
    };
    for (const LengthCheckCase& c : cases) {
        Bytes file(c.lPtr, 0xEE);
        const Bytes image = RomBuilder(0x10000, 0x11).signature().lengthBlocks(0x40).byte(0x34, 0).build();
        file.insert(file.end(), image.begin(), image.end());
        // The file built above has a full 64 KiB after the slot, so this only ever shortens it.
        file.resize(c.fileBytes);
        ImageFile f(file);
        // Any position other than the start or the end would do. The check has to move around in
        // the file and must put this position back for whoever reads next.
        std::fseek(f.fp, 0x10, SEEK_SET);
        run.nv.lPtr = c.lPtr;
        EXPECT_EQ(check_image_length(run, f.fp, "F.ROM"), c.accepted ? NVBOOL_True : NVBOOL_False) << c.what;
        EXPECT_EQ(output(), c.line) << c.what;
        EXPECT_EQ(std::ftell(f.fp), 0x10) << c.what << ": the file's position was not kept";
    }
}

// The compare after programming, as documented: a difference is reported with the
// miscompare line and then the "File size <" line, whatever the file's length; a file that
// ends early gives the length read; bytes after the image are noted and leave agreement.
struct CompareCase {
    const char* what;
    std::size_t fileBytes;
    // Offset of the one byte that is changed in the file.
    long differsAt;  // -1: the file holds the ROM's bytes
    // What the call stores in its offset argument: -1 for agreement, otherwise the offset of the
    // first difference or the number of bytes read before the file ended.
    long outcome;
    const char* lines;
};

TEST_F(RomReport, CompareWithTheFile) {
    const CompareCase cases[] = {
        {"equal", 0x10000, -1, -1, "ROM size = 65536 bytes\n"},
        {"longer file", 0x10100, -1, -1, "ROM size = 65536 bytes\nError: File size > EEPROM size 65536\n"},
        {"shorter file", 0x8000, -1, 0x8000, "ROM size = 65536 bytes\nError: File size < EEPROM size 65536\n"},
        {"difference", 0x10000, 0x1234, 0x1234,
         "ROM size = 65536 bytes\nError: EEPROM miscompared with file\nError: File size < EEPROM size 65536\n"},
    };
    const Bytes rom = RomBuilder(0x10000, 0x5A).signature().lengthBlocks(0x80).byte(0x34, 0).build();
    window.rom = rom;
    for (const CompareCase& c : cases) {
        Bytes file = rom;
        file.resize(c.fileBytes, 0x77);
        if (c.differsAt >= 0) file[static_cast<std::size_t>(c.differsAt)] ^= 0xFF;
        ImageFile f(file);
        run.nv.lPtr = 0;
        long offset = 99;
        DWORD length = 0;
        EXPECT_EQ(compare_rom_to_file(run, EEPROM_ID_SST_39SF010, 0x322, f.fp, &offset, &length), NVBOOL_True)
            << c.what;
        EXPECT_EQ(offset, c.outcome) << c.what;
        EXPECT_EQ(length, 0x10000u) << c.what << ": the image's length, whatever the file's";
        EXPECT_EQ(output(), c.lines) << c.what;
    }
}

// ---- the image file before the erase, and after the compare ----

// The image file as the program command holds it at its checks: the image at lPtr read into
// the buffer, the file's position past what was read.
void readAsTheCommandDoes(Run& run, std::FILE* fp, DWORD lPtr) {
    run.nv.lPtr = lPtr;
    run.nv.bytes_read_from_file = 0;
    std::fseek(fp, static_cast<long>(lPtr), SEEK_SET);
    ASSERT_EQ(get_romfile_to_buffer(run, EEPROM_ID_SST_39SF010, run.nv.file_buffer.data(), fp), NVBOOL_True);
}

// An image of fileBytes with the length byte blocks and no display configuration block,
// zeros but what add puts in.
Bytes nvImage(std::size_t fileBytes, std::uint8_t blocks, void (*add)(RomBuilder&) = nullptr) {
    RomBuilder rom(fileBytes, 0x00);
    rom.signature().lengthBlocks(blocks).byte(0x34, 0);
    if (add != nullptr) add(rom);
    return rom.build();
}

void bmpAt0x400(RomBuilder& r) { test::addBmp(r, 0x400, 1, 0x04342035); }

struct ControlBlockCase {
    const char* what;
    Bytes file;
    DWORD lPtr;
    bool accepted;
};

// The check before the erase reads the file only, and refuses exactly the images whose
// version report would fail once the part holds what the command programs.
TEST_F(RomReport, ControlBlockCheckBeforeTheEraseAgreesWithTheReportAfterProgramming) {
    const ControlBlockCase cases[] = {
        {"a BMP in the image", nvImage(0x10000, 0x80, bmpAt0x400), 0, true},
        {"a BIT in the image",
         nvImage(0x10000, 0x80, [](RomBuilder& r) {
             test::addBit(r, 0x300, 2, 0x380);
             r.bytes(0x380, {1, 2, 3, 4, 5});
         }),
         0, true},
        {"no block", nvImage(0x10000, 0x80), 0, false},
        {"a BMP after the end the length byte gives",
         nvImage(0x8000, 0x20, [](RomBuilder& r) { test::addBmp(r, 0x5000, 1, 0x04342035); }), 0, false},
        {"a BMP in the display configuration block past the length byte",
         nvImage(0x8000, 0x20, [](RomBuilder& r) {
             r.byte(0x34, 0x80).word(0x36, 0x4080).byte(0x4081, 2);  // the image runs to 0x4180
             test::addBmp(r, 0x4100, 1, 0x04342035);
         }),
         0, true},
        {"a BMP past the 64 KiB one command programs",
         nvImage(0x20000, 0xFF, [](RomBuilder& r) { test::addBmp(r, 0x10400, 1, 0x04342035); }), 0, false},
        {"an image in a container slot", test::makeContainer({{1, nvImage(0x8000, 0x40, bmpAt0x400)}}), 0x100, true},
        {"a block only in the slot before the one chosen",
         test::makeContainer({{0, nvImage(0x8000, 0x40, bmpAt0x400)}, {1, nvImage(0x8000, 0x40)}}), 0x8100, false},
    };
    constexpr long kPosition = 0x10;
    for (const ControlBlockCase& c : cases) {
        ImageFile f(c.file);
        readAsTheCommandDoes(run, f.fp, c.lPtr);
        std::fseek(f.fp, kPosition, SEEK_SET);
        window.accesses = 0;
        EXPECT_EQ(check_image_control_block(run, f.fp), c.accepted ? NVBOOL_True : NVBOOL_False) << c.what;
        EXPECT_EQ(output(), c.accepted ? "" : "Error: Did not find EEPROM BIOS Control Block start signature.\n")
            << c.what;
        EXPECT_EQ(window.accesses, 0u) << c.what << ": the check touched the card";
        EXPECT_EQ(std::ftell(f.fp), kPosition) << c.what << ": the file's position was not kept";

        // The part after the erase and the programming of the buffer.
        window.rom.assign(0x20000, 0xFF);
        std::copy_n(run.nv.file_buffer.begin(), run.nv.bytes_read_from_file, window.rom.begin());
        const TX_NVBOOL report = display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322);
        output();
        EXPECT_EQ(report == NVBOOL_True, c.accepted) << c.what << ": the check and the report disagree";
    }
}

std::size_t deviceRow(std::uint32_t devID) {
    for (std::size_t i = 0; i < device.size(); ++i)
        if (device[i].vendID == kNvidiaVendorId && device[i].devID == devID) return i;
    ADD_FAILURE() << "no row for device " << devID;
    return 0;
}

// The user is asked about ids that differ; an image whose vendor is not NVIDIA's is named as
// another maker's on standard error, before the question.
TEST_F(RomReport, PciIdCheckSaysWhenTheImageIsAnotherMakersChip) {
    struct Case {
        const char* what;
        Bytes image;
        const char* lines;
        const char* note;
    };
    const std::string chipLine = "            chip PCI Vendor, Device ID (10DEh,0322h)\n";
    const std::string question = "Continue anyway? [y|n]\n";
    const Case cases[] = {
        {"the card's ids", test::makeOptionRom(0x10000, 0x10DE, 0x0322, 0x80),
         "ROM file and chip PCI Vendor, Device IDs match.\n", ""},
        {"another NVIDIA chip", test::makeOptionRom(0x10000, 0x10DE, 0x0040, 0x80),
         "WARNING: ROMfile PCI Vendor, Device ID (10DEh,0040h), doesn't match\n", ""},
        {"an ATI chip", test::makeOptionRom(0x10000, 0x1002, 0x5159, 0x80),
         "WARNING: ROMfile PCI Vendor, Device ID (1002h,5159h), doesn't match\n",
         "vorlex: the image in \"F.ROM\" belongs to another maker's chip: its PCI data structure names vendor "
         "0x1002, not NVIDIA's 0x10DE.\n"},
        {"a vendor one bit off NVIDIA's, the card's device", test::makeOptionRom(0x10000, 0x10DF, 0x0322, 0x80),
         "WARNING: ROMfile PCI Vendor, Device ID (10DFh,0322h), doesn't match\n",
         "vorlex: the image in \"F.ROM\" belongs to another maker's chip: its PCI data structure names vendor "
         "0x10DF, not NVIDIA's 0x10DE.\n"},
        {"ids that cannot be read", RomBuilder(0x1000, 0x00).signature().lengthBlocks(8).word(0x18, 0x2000).build(),
         "WARNING: ROMfile PCI data structure at 2000h lies beyond the 4096 bytes read from the file\n", ""},
    };
    const auto row = static_cast<short>(deviceRow(0x0322));
    for (const Case& c : cases) {
        ImageFile f(c.image);
        run.nv.fileName = "F.ROM";
        run.nv.lPtr = 0;
        run.nv.bytes_read_from_file = 0;
        const bool match = std::string(c.lines).rfind("ROM file", 0) == 0;
        ::testing::internal::CaptureStderr();
        // The fake keyboard answers 0, 0: not a yes.
        const TX_NVBOOL result = check_romfile_PCI_devnumber(run, EEPROM_ID_SST_39SF010, f.fp, row, NVBOOL_True);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.note) << c.what;
        EXPECT_EQ(result, match ? NVBOOL_True : NVBOOL_False) << c.what;
        EXPECT_EQ(output(), match ? std::string(c.lines) : c.lines + chipLine + question) << c.what;
    }
}

struct PastImageCase {
    const char* what;
    DWORD lPtr;
    std::size_t held;  // bytes of the file from lPtr on
    DWORD imageLength;
    int written;
    const char* lines;
};

TEST_F(RomReport, NoteOnAFileThatGoesOnPastItsImage) {
    const PastImageCase cases[] = {
        {"the file is the image", 0, 0x8000, 0x8000, 0x8000, ""},
        {"a file shorter than the image", 0, 0x4000, 0x8000, 0x4000, ""},
        {"a file that goes on past its image, all of it written", 0, 0x8000, 0x6000, 0x8000,
         "vorlex: only the image at 0x0 of \"F.ROM\", 24576 bytes, was compared, of the 32768 the file holds from "
         "there (the \"File size > EEPROM size\" line gives the image's length, not the part's); all 32768 were "
         "written.\n"},
        {"a whole-part backup of a 128 KiB part", 0, 0x20000, 0xF600, 0x10000,
         "vorlex: only the image at 0x0 of \"F.ROM\", 62976 bytes, was compared, of the 131072 the file holds from "
         "there (the \"File size > EEPROM size\" line gives the image's length, not the part's); the first 65536 "
         "were written.\n"
         "vorlex: the last 65536 bytes of \"F.ROM\" were not written (a program command writes at most 65536 bytes): "
         "the part does not hold the whole file.\n"},
        {"one byte more than one command writes", 0, 0x10001, 0x10000, 0x10000,
         "vorlex: only the image at 0x0 of \"F.ROM\", 65536 bytes, was compared, of the 65537 the file holds from "
         "there (the \"File size > EEPROM size\" line gives the image's length, not the part's); the first 65536 "
         "were written.\n"
         "vorlex: the last 1 byte of \"F.ROM\" was not written (a program command writes at most 65536 bytes): "
         "the part does not hold the whole file.\n"},
        {"an image in a container slot", 0x100, 0x10000, 0x8000, 0x10000,
         "vorlex: only the image at 0x100 of \"F.ROM\", 32768 bytes, was compared, of the 65536 the file holds from "
         "there (the \"File size > EEPROM size\" line gives the image's length, not the part's); all 65536 were "
         "written.\n"},
    };
    constexpr long kPosition = 0x10;
    for (const PastImageCase& c : cases) {
        ImageFile f(Bytes(c.lPtr + c.held, 0x5A));
        std::fseek(f.fp, kPosition, SEEK_SET);
        run.nv.lPtr = c.lPtr;
        run.nv.bytes_read_from_file = c.written;
        window.accesses = 0;
        ::testing::internal::CaptureStderr();
        tell_file_past_image(run, f.fp, "F.ROM", c.imageLength);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines) << c.what;
        EXPECT_EQ(output(), "") << c.what << ": standard output is the program's own";
        EXPECT_EQ(window.accesses, 0u) << c.what;
        EXPECT_EQ(std::ftell(f.fp), kPosition) << c.what << ": the file's position was not kept";
    }
}

TEST_F(RomReport, ZeroLengthByteIsAnError) {
    window.rom = RomBuilder(0x10000, 0x00).signature().build();
    window.promEnable = 0;
    DWORD size = 7;
    EXPECT_EQ(get_rom_size(run, EEPROM_ID_SST_39SF010, 0x322, &size), NVBOOL_False);
    // The size is set to 0 on failure and does not keep the caller's 7.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(output(), "Error: found zero ROM size.\n");
}

TEST_F(RomReport, ReadToBufferNeedsAKnownPartAndWorkingPins) {
    window.rom = RomBuilder(0x100, 0x00).signature().build();
    BYTE buf[4] = {};
    // An unknown part gives 1 and prints nothing: the output checked at the end holds only the
    // message about the pins.
    EXPECT_EQ(read_rom_to_buffer(run, EEPROM_ID_unknown, 0x322, buf, 0, 4), 1u);
    // On success the result is the number of bytes copied.
    EXPECT_EQ(read_rom_to_buffer(run, EEPROM_ID_SST_39SF010, 0x322, buf, 0, 4), 4u);
    EXPECT_EQ(buf[0], 0x55);
    EXPECT_EQ(buf[1], 0xAA);
    EXPECT_EQ(window.promEnable, 1u) << "pins disabled again after the copy";
    // From here the enable register reads back 1 after 0 is written to it, so the copy has to give
    // up, again with result 1.
    window.promStuck = true;
    EXPECT_EQ(read_rom_to_buffer(run, EEPROM_ID_SST_39SF010, 0x322, buf, 0, 4), 1u);
    EXPECT_EQ(output(), "Error: Could not enable the PROM pins!\n");
}

// ---- NVIDIA BIOS version and CRC ----

std::string crcLine(const Bytes& image) {
    char line[64];
    std::snprintf(line, sizeof line, "EEPROM BIOS ~CRC32  is : %08Xh\n",
                  ~BufCrc32(image.data(), static_cast<DWORD>(image.size())));
    return line;
}

struct VersionCase {
    const char* what;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing.
    void (*build)(RomBuilder&);
    const char* versionLine;
};

TEST_F(RomReport, ControlBlockVersionLines) {
    const VersionCase cases[] = {
        {"BMP", [](RomBuilder& r) { test::addBmp(r, 0x1234, 1, 0x04342035); },
         "EEPROM BIOS version is :  4.34.20.35\n"},
        {"BMP version 0", [](RomBuilder& r) { test::addBmp(r, 0x200, 0, 0x04342035); },
         "EEPROM BIOS version is unavailable for Control Block version 0\n"},
        {"BMP version 7 prints the later layout", [](RomBuilder& r) { test::addBmp(r, 0x200, 7, 0x15230100); },
         "EEPROM BIOS version is : 15.23.01.00\n"},
        {"BIT", [](RomBuilder& r) {
             test::addBit(r, 0x300, 2, 0x500);
             // The first four bytes are stored low byte first and printed from the top, and the
             // fifth follows: 11 22 33 05 44 is shown as 5.33.22.11.44.
             r.bytes(0x500, {0x11, 0x22, 0x33, 0x05, 0x44});
         },
         "EEPROM BIOS version is :  5.33.22.11.44\n"},
        {"BMP wins over BIT", [](RomBuilder& r) {
             // The BIT structure comes first in the image and the BMP one only at 0x2000, so BMP
             // wins by kind and not by position.
             test::addBit(r, 0x100, 0, 0x500);
             r.bytes(0x500, {0x11, 0x22, 0x33, 0x05, 0x44});
             test::addBmp(r, 0x2000, 2, 0x12345678);
         },
         "EEPROM BIOS version is : 12.34.56.78\n"},
        {"later BIT signature replaces the pointer", [](RomBuilder& r) {
             // Both signatures are valid. The data at 0x600 has to be shown, so the search runs on
             // after the first hit and the later pointer replaces the earlier one.
             test::addBit(r, 0x100, 0, 0x500);
             test::addBit(r, 0x180, 1, 0x600);
             r.bytes(0x500, {1, 2, 3, 4, 5});
             r.bytes(0x600, {0xA0, 0xB0, 0xC0, 0xD0, 0xE0});
         },
         "EEPROM BIOS version is : D0.C0.B0.A0.E0\n"},
        {"BIT data outside the image", [](RomBuilder& r) { test::addBit(r, 0x100, 0, 0xFFFE); },
         "EEPROM BIOS version is unavailable: the BIOS data lies outside the ROM image\n"},
    };
    for (const VersionCase& c : cases) {
        RomBuilder rom(0x10000, 0x00);
        rom.signature().lengthBlocks(0x80);
        c.build(rom);
        window.rom = rom.build();
        EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_True) << c.what;
        EXPECT_EQ(output(), std::string("ROM size = 65536 bytes\n") + c.versionLine + crcLine(window.rom)) << c.what;
        // The report has to leave the pins disabled again.
        EXPECT_EQ(window.promEnable, 1u) << c.what;
    }
}

TEST_F(RomReport, BitSignatureWithoutBiosDataEntryInTheImage) {
    RomBuilder rom(0x1000, 0x00);
    rom.signature().lengthBlocks(8);
    // The six signature bytes end at 0xFF5, in an image of 8 * 512 = 4096 bytes. The signature was
    // found, so this is only an unavailable version: the call succeeds and the CRC is printed.
    rom.byte(0xFF0, 0xFF).byte(0xFF1, 0xB8).text(0xFF2, "BIT").byte(0xFF5, 0);  // entries would lie past the end
    window.rom = rom.build();
    EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_True);
    EXPECT_EQ(output(), "ROM size = 4096 bytes\n"
                        "EEPROM BIOS version is unavailable: the Control Block has no BIOS data entry\n" +
                            crcLine(window.rom));
}

TEST_F(RomReport, BmpAtTheVeryEndOfTheImageIsNotReadPastIt) {
    RomBuilder rom(0x1000, 0x00);
    rom.signature().lengthBlocks(8);
    rom.byte(0xFFA, 0xFF).byte(0xFFB, 0x7F).text(0xFFC, "NV").byte(0xFFF, 3);  // version byte is the last one
    // If the version were read past the image, these bytes would appear as 99.99.99.99.
    rom.bytes(0x1000, {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99});        // past the image
    window.rom = rom.build();
    EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_True);
    // The CRC too must stop at 0x1000, although the ROM goes on after it.
    const Bytes image(window.rom.begin(), window.rom.begin() + 0x1000);
    EXPECT_EQ(output(), "ROM size = 4096 bytes\n"
                        "EEPROM BIOS version is unavailable: the Control Block runs past the ROM image\n" +
                            crcLine(image));
}

// Unlike an unreadable version, having no signature at all makes the call fail, and no CRC line
// follows. The pins must be disabled on this way out as well.
TEST_F(RomReport, NoControlBlockIsAnError) {
    window.rom = RomBuilder(0x800, 0x00).signature().lengthBlocks(4).build();
    EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_False);
    EXPECT_EQ(output(), "ROM size = 2048 bytes\nError: Did not find EEPROM BIOS Control Block start signature.\n");
    EXPECT_EQ(window.promEnable, 1u);
}

TEST_F(RomReport, CrcCoversTheConfigurationBlocksAfterTheImage) {
    RomBuilder rom(0x10000, 0x00);
    // The header gives 0x60 * 512 = 0xC000. The flagged block at 0xC080 has 2 units of 128 bytes,
    // which moves the end to 0xC180, or 49536 bytes.
    rom.signature().lengthBlocks(0x60).byte(0x34, 0x80).word(0x36, 0xC080).byte(0xC081, 2);
    test::addBmp(rom, 0x400, 1, 0x01020304);
    // Varying bytes in the block make a CRC that stops at 0xC000 come out different. The loop
    // starts after the count byte at 0xC081, which must stay 2.
    for (std::size_t i = 0xC082; i < 0xC180; ++i) rom.byte(i, static_cast<std::uint8_t>(i));
    window.rom = rom.build();
    EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_True);
    const Bytes image(window.rom.begin(), window.rom.begin() + 0xC180);
    EXPECT_EQ(output(), "ROM size = 49536 bytes\nEEPROM BIOS version is :  1.02.03.04\n" + crcLine(image));
}

// ---- checksum ----

TEST_F(RomReport, ChecksumFillsUnusedWithFF) {
    struct Case { std::uint8_t blocks; std::uint8_t fill; const char* line; } cases[] = {
        {0x80, 0x01, "\nROM Check Sum (fill unused with ffh) = 007F\n"},  // 65535 x 1 + 0x80, no fill
        {0x40, 0x00, "\nROM Check Sum (fill unused with ffh) = 8040\n"},  // 0x40 + 32768 x 0xFF
        {0x60, 0x00, "\nROM Check Sum (fill unused with ffh) = C060\n"},  // 0x60 + 16384 x 0xFF
    };
    for (const auto& c : cases) {
        RomBuilder rom(0x10000, c.fill);
        // No signature is written, so the checksum has to work from the length byte alone.
        rom.lengthBlocks(c.blocks);  // every byte holds the fill but the length byte
        window.rom = rom.build();
        std::uint32_t expected = 0;
        // Bytes inside the image count as they are; the rest, up to 64 KiB, counts as 0xFF
        // whatever the part holds there.
        for (std::size_t i = 0; i < c.blocks * 512u; ++i) expected += window.rom[i];
        expected += (0x10000 - c.blocks * 512u) * 0xFF;
        EXPECT_EQ(GetTLChecksum(run, 0x322), NVBOOL_True);
        char line[64];
        // Only the low 16 bits are printed: 65535 + 0x80 = 0x1007F is shown as 007F.
        std::snprintf(line, sizeof line, "\nROM Check Sum (fill unused with ffh) = %04X\n", expected & 0xFFFF);
        EXPECT_EQ(output(), line);
        // Holds the computed line against the written one, so a slip in the arithmetic above
        // cannot hide a wrong result.
        EXPECT_EQ(std::string(line), c.line);
    }
}

// ---- model name and sign-on ----

TEST_F(RomReport, ModelNameAndVersionByBlockLevel) {
    // At level 0x11 only the first name is shown. From 0x12 the second is added, but only when the
    // first fills its eight places, so "XYZ" stands alone. The trailing letter is shown in the
    // 0x16 row and not in the 0x15 one. The version number is decimal, up to 200 here.
    struct Case { test::MakerBlock block; const char* lines; } cases[] = {
        {{0x11, "ABCDEFGH", "IJKLMNOP", 'F', 3, 0, 'a'}, "\nVGA card Model name: ABCDEFGH\n\nBIOS version: F3\n"},
        {{0x12, "ABCDEFGH", "IJKLMNOP", 'F', 3, 0, 'a'}, "\nVGA card Model name: ABCDEFGHIJKLMNOP\n\nBIOS version: F3\n"},
        {{0x12, "XYZ", "IJKLMNOP", 'F', 3, 0, 'a'}, "\nVGA card Model name: XYZ\n\nBIOS version: F3\n"},
        {{0x16, "ABCDEFGH", "IJ", 'F', 13, 0, 'a'}, "\nVGA card Model name: ABCDEFGHIJ\n\nBIOS version: F13a\n"},
        {{0x15, "ABCDEFGH", "IJ", 'G', 200, 0, 'a'}, "\nVGA card Model name: ABCDEFGHIJ\n\nBIOS version: G200\n"},
    };
    for (const auto& c : cases) {
        RomBuilder rom(0x10000, 0x00);
        // the second text starts after the zero byte at 0x180 + 0x51 and is empty
        rom.signature().lengthBlocks(0x80).word(0x90, 0x180).text(0x180, "Sign");
        test::addMakerBlock(rom, 0x1000, c.block);
        window.rom = rom.build();
        EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
        EXPECT_EQ(output(), std::string(c.lines) + "\nSign On Message: Sign\n                 \n");
    }
}

TEST_F(RomReport, OlderSignOnForm) {
    RomBuilder rom(0x10000, 0x00);
    // The pointer is not above 0x200, so it is used as it stands. With the blank, CR and LF
    // skipped, the first text starts at 0x103.
    rom.signature().lengthBlocks(0x80).word(0x90, 0x100);
    rom.text(0x100, " \r\nFIRST TEXT");  // a blank at the pointer: the text starts 3 later
    // Without this fill the first zero of the range would be 0x151 itself, and the second text
    // would start too early.
    for (std::size_t i = 0x151; i < 0x15F; ++i) rom.byte(i, 'y');
    rom.text(0x160, "SECOND");            // after the first zero of 0x151..0x250, at 0x15F
    // A version beginning with 3 keeps the older form and prints no source version line; the tests
    // below use 4 and 5 to get the newer one.
    rom.text(0x400, "Version 3.10");
    window.rom = rom.build();
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
    EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                        "\nSign On Message: FIRST TEXT\n                 SECOND\n");
}

TEST_F(RomReport, OlderSignOnPointerAbove0x200IsTakenFrom0x89HighByteFirst) {
    RomBuilder rom(0x10000, 0x00);
    // 0x0201 is just above the limit, so the pointer comes from the bytes 0x03 and 0x40 at 0x89
    // and 0x8A, giving 0x340.
    rom.signature().lengthBlocks(0x80).word(0x90, 0x0201).byte(0x89, 0x03).byte(0x8A, 0x40);
    rom.text(0x340, "AT 340");
    // The second text is searched for after a zero byte from 0x391 to 0x490. There is none, so it
    // falls back to the start of the first. Both texts are cut at 128 characters, which is the 6
    // of "AT 340" and 122 of this fill.
    for (std::size_t i = 0x340 + 6; i < 0x340 + 0x151; ++i) rom.byte(i, 'x');  // no zero byte in the second range
    window.rom = rom.build();
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
    EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                        "\nSign On Message: AT 340" + std::string(122, 'x') +
                            "\n                 AT 340" + std::string(122, 'x') + "\n");
}

TEST_F(RomReport, NewerSignOnForm) {
    RomBuilder rom(0x10000, 0x00);
    rom.signature().lengthBlocks(0x80).pcir(0x60, 0x10DE, 0x322);
    // The text follows directly on the PCI data structure, which is 0x18 bytes long.
    rom.text(0x60 + 0x18, "GeForce FX 5200 VGA BIOS......!!");  // cut after 30 characters
    rom.text(0x1000, "Version 4.34.20.35.00 more");
    window.rom = rom.build();
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
    EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                        "\nSign On Message: GeForce FX 5200 VGA BIOS......"
                        "\n\nNvidia source BIOS version 4.34.20.35.00\n");  // 13 characters
}

TEST_F(RomReport, SourceVersionIsCopiedAsTheSearchFoundItPastTheImageEnd) {
    // The word lies in the search range but the image (8 KiB) ends before or inside its
    // text: the version shown is the one that selected the newer form, whole.
    struct Case {
        // Position of the word "Version"; the number to be shown starts 8 bytes later.
        std::size_t at;
        const char* what;
    };
    // The image is 0x10 * 512 = 0x2000 bytes long. From 0x1FF8 the number starts exactly at
    // 0x2000; from 0x1FF0 it starts at 0x1FF8, with 8 of its 13 characters inside. All three must
    // print the whole number.
    const Case cases[] = {{0x1FF8, "text wholly past the image end"},
                          {0x1FF0, "text cut by the image end"},
                          {0x7E00, "far past the image end"}};
    for (const Case& c : cases) {
        RomBuilder rom(0x10000, 0x00);
        rom.signature().lengthBlocks(0x10).pcir(0x60, 0x10DE, 0x322);
        rom.text(0x60 + 0x18, "GeForce");
        rom.text(c.at, "Version 4.34.20.35.00 more");
        window.rom = rom.build();
        EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
        EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                            "\nSign On Message: GeForce"
                            "\n\nNvidia source BIOS version 4.34.20.35.00\n")
            << c.what;
    }
}

TEST_F(RomReport, NewerFormWithoutPcirShowsUnknownSignOn) {
    RomBuilder rom(0x10000, 0x00);
    rom.signature().lengthBlocks(0x80);
    // The zero byte after "5.1" ends the number before the limit of 13 characters. Without a PCI
    // data structure only the sign-on text is unknown; the source version is still shown.
    rom.text(0x1000, "Version 5.1");
    window.rom = rom.build();
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
    EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                        "\nSign On Message: UNKNOWN\n\nNvidia source BIOS version 5.1\n");
}

TEST_F(RomReport, SignOnTextsStopAtTheImageEnd) {
    RomBuilder rom(0x10000, 'Z');  // past the image the part holds no zero byte at all
    // One block ends the image at 0x200, 16 bytes after the pointer. A read past that would bring
    // in more of the 'Z' fill, up to the 128-character limit.
    rom.signature().lengthBlocks(1).word(0x90, 0x1F0);
    rom.text(0x1F0, "END");
    for (std::size_t i = 0x80; i < 0x90; ++i) rom.byte(i, 0);
    window.rom = rom.build();
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_True);
    // "END" and the 13 'Z' up to 0x200; the zero read at the end starts an empty second text
    EXPECT_EQ(output(), "\nVGA card Model name: UNKNOWN\n\nBIOS version: UNKNOWN\n"
                        "\nSign On Message: ENDZZZZZZZZZZZZZ\n                 \n");
}

TEST_F(RomReport, ReportsFailWhenThePinsCannotBeEnabled) {
    window.rom = RomBuilder(0x10000, 0x00).signature().lengthBlocks(0x80).build();
    window.promStuck = true;
    EXPECT_EQ(GetTLInfo(run, 0x322), NVBOOL_False);
    EXPECT_EQ(GetTLChecksum(run, 0x322), NVBOOL_False);
    EXPECT_EQ(display_rom_rev_and_crc(run, EEPROM_ID_SST_39SF010, 0x322), NVBOOL_False);
    // The output is not collected between the three calls, so there has to be exactly one message
    // from each.
    EXPECT_EQ(output(), "Error: Could not enable the PROM pins!\nError: Could not enable the PROM pins!\n"
                        "Error: Could not enable the PROM pins!\n");
}

// ---- the image's PCI ids and card number ----

TEST(RomImagePciIds, StructureMustLieWithinTheBytesRead) {
    // The structure starts at 0x1F8 with the vendor id 4 and the device id 6 bytes in, so the
    // device id ends on the last byte of the 0x200.
    Bytes image = RomBuilder(0x200, 0x00).signature().pcir(0x1F8, 0x10DE, 0x0322).build();
    WORD dev = 0, ven = 0;
    EXPECT_TRUE(get_rom_image_PCI_devnumber(image.data(), 0x200, &dev, &ven));
    EXPECT_EQ(dev, 0x0322);
    EXPECT_EQ(ven, 0x10DE);
    dev = ven = 1;
    // One byte fewer cuts the device id in half. The call must refuse and leave both outputs as
    // they were, not store the vendor id alone.
    EXPECT_FALSE(get_rom_image_PCI_devnumber(image.data(), 0x1FF, &dev, &ven));
    EXPECT_EQ(dev, 1);
    EXPECT_EQ(ven, 1);
    // The pointer to the structure is the word at 0x18, so at least 0x1A bytes are needed to read
    // it.
    EXPECT_FALSE(get_rom_image_PCI_devnumber(image.data(), 0x19, &dev, &ven));
}

struct CardNoCase {
    const char* what;
    int imageNumber;  // -1: no block
    int cardNumber;   // -1: no block
    int uncheck;
    bool accepted;
};

TEST_F(RomReport, CardNumberCheck) {
    // A card without a number, or with 0xFF, takes any of the images tried here. Once the card has
    // one, the image must carry the same number, and an image without one is refused. uncheck lets
    // a difference pass.
    const CardNoCase cases[] = {
        {"equal", 2, 2, 0, true},
        {"differ", 1, 2, 0, false},
        {"differ with -u", 1, 2, 1, true},
        {"card without a number", 1, -1, 0, true},
        {"card number 0xFF", 1, 0xFF, 0, true},
        {"image without a number", -1, 2, 0, false},
        {"neither", -1, -1, 0, true},
    };
    for (const CardNoCase& c : cases) {
        RomBuilder card(0x10000, 0x00);
        card.signature().lengthBlocks(0x80);
        if (c.cardNumber >= 0) test::addMakerBlock(card, 0x2000, {0x10, "CARD", "", 'A', 1, static_cast<std::uint8_t>(c.cardNumber), 0});
        window.rom = card.build();
        RomBuilder image(0x10000, 0x00);
        image.signature().lengthBlocks(0x80);
        // Placed at 0x3000 while the card's block is at 0x2000, so the block has to be searched
        // for in both.
        if (c.imageNumber >= 0) test::addMakerBlock(image, 0x3000, {0x10, "IMG", "", 'A', 1, static_cast<std::uint8_t>(c.imageNumber), 0});
        run.app.uncheck = c.uncheck;
        EXPECT_EQ(check_cardno(run, 0x322, image.data().data()), c.accepted ? NVBOOL_True : NVBOOL_False) << c.what;
        EXPECT_EQ(output(), c.accepted ? "" : "\nThe VGA BIOS file does not match with VGA card!\n") << c.what;
        EXPECT_EQ(window.promEnable, 1u) << c.what;
    }
}

TEST_F(RomReport, ImageCardNumberByteMustLieInTheBuffer) {
    // A "$KQ" so near the end that its number byte would be past 64 KiB does not count.
    RomBuilder card(0x10000, 0x00);
    card.signature().lengthBlocks(0x80);
    // The card has the number 5, so the result depends on the image: were its cut-off block
    // ignored on the card's side as well, the check would pass as in the "neither" row.
    test::addMakerBlock(card, 0x2000, {0x10, "CARD", "", 'A', 1, 5, 0});
    window.rom = card.build();
    // The buffer ends 8 bytes after the start of "$KQ", so the image counts as one without a
    // number and is refused.
    Bytes image = RomBuilder(0x10000, 0x00).signature().text(0xFFF8, "$KQ").build();
    EXPECT_EQ(check_cardno(run, 0x322, image.data()), NVBOOL_False);
    EXPECT_EQ(output(), "\nThe VGA BIOS file does not match with VGA card!\n");
}

}  // namespace
}  // namespace vorlex

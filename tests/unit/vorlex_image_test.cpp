// vorlex-image as a user runs it: over image files the fixtures build (each kind of image,
// each way of being broken, the program command's checks for a card, the byte ranges of a
// difference) and over firmware nobody here wrote, from installed packages, read where the
// packages put it. Expected values come from the format and the program's messages, and for
// the firmware from the bytes themselves, read here without the module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ati_images.h"
#include "e2e_case.h"
#include "image_builder.h"
#include "nv_image_builder.h"
#include "nv_images.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using Json = nlohmann::json;
using test::Bytes;

// A status of -1 stands for a tool that did not exit by itself, for instance one ended by a
// signal.
struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool in dir with the arguments (each quoted), bounded by a timeout so that a
// read that blocks fails the test instead of hanging it.
ToolResult runTool(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    // Running inside dir lets the tests pass bare names, which the tool then repeats in its
    // messages. Single quotes keep the shell from splitting an argument, so no argument may hold
    // one itself. When the 30 s run out, timeout exits with 124, a status no test here expects.
    std::string command = "cd '" + dir.string() + "' && timeout 30 '" VORLEX_IMAGE_EXECUTABLE "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >out.txt 2>err.txt";
    // std::system returns a wait status, not the exit code, so the code has to be taken out with
    // the wait macros.
    const int raw = std::system(command.c_str());
    ToolResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both files are overwritten by the next run in the same directory, so their text is copied
    // into the result here. An empty file gives an empty string.
    auto slurp = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp("out.txt");
    r.err = slurp("err.txt");
    return r;
}

// Works bit by bit from the low end with the reflected CRC-32 polynomial, starting from all ones
// and complementing the result. It uses no table and no code of the tool, so an error there cannot
// hide here. The length must not exceed the size of data.
std::uint32_t referenceCrc32(const Bytes& data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Builds an image of lengthUnits times 512 bytes; the default 0x40 gives 0x8000, or 32768. The
// maker fields are fixed because the tests expect the strings made of them: the two names join to
// MV-CARD7-QW64, and letter, number and third part to B7a. Device, card number and length are what
// the cases vary.
Bytes atiImage(std::uint16_t device, std::uint8_t cardNumber, std::uint8_t lengthUnits = 0x40) {
    test::RomSpec spec;
    spec.lengthUnits = lengthUnits;
    spec.device = device;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->level = 22;
    spec.maker->name = "MV-CARD7";
    spec.maker->name2 = "-QW64";
    spec.maker->versionLetter = 'B';
    spec.maker->versionNumber = 7;
    spec.maker->versionThird = 'a';
    spec.maker->cardNumber = cardNumber;
    spec.partNumberText = "113-A1234-101";
    return test::buildRom(spec);
}

// A 49152-byte image whose last byte, at 0xBFFF, is set so that the checksum holds. That step
// comes after the image is built, and a test that changed a byte later would have to repeat it.
Bytes nvImage() {
    Bytes image = test::makeNvImage(0xC000, 0x0322, 7);
    test::fixRomChecksum(image, 0xBFFF);
    return image;
}

// Gives the tests a scratch directory for their files and keeps the latest JSON run, so that a
// test can look at the exit status and error text as well as the parsed document.
class VorlexImage : public ::testing::Test {
protected:
    // Puts the options before the files and stores the run in last before parsing, which the next
    // call replaces. Output that is not JSON makes the parse throw, and that fails the test.
    Json jsonOf(const std::vector<std::string>& files, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), files.begin(), files.end());
        last = runTool(dir.path(), args);
        return Json::parse(last.out);
    }
    test::ScratchDir dir;
    ToolResult last;
};

// The offsets are those of the images in the order reported, and their number is the number of
// images expected. With no offsets, checksumOk is not looked at.
struct FixtureCase {
    const char* what;
    Bytes file;
    int status;
    const char* kind;
    std::vector<std::uint32_t> offsets;
    bool checksumOk;  // of the first image
};

TEST_F(VorlexImage, FixtureImagesTable) {
    const Bytes ati = atiImage(0x514C, 1);
    Bytes changed = ati;
    // Flipping the lowest bit moves the byte sum by one, so it is no longer 0 modulo 256.
    changed[0x300] ^= 0x01;
    // The header still claims 32768 bytes while the file holds 32767.
    const Bytes cut(ati.begin(), ati.end() - 1);
    Bytes zeroLength = ati;
    // Byte 2 holds the length in 512-byte units. With 0 there the file is still expected to be
    // reported as an image at offset 0, but with a failed checksum.
    zeroLength[2] = 0;
    const Bytes container = test::buildContainer({std::nullopt, std::nullopt, ati, std::nullopt, std::nullopt, ati});
    // The first image follows 36 bytes of container header, and empty slots take up no room, so
    // slot 5 starts right behind the image of slot 2, at 36 + 32768 = 32804.
    const std::uint32_t slot2 = 36, slot5 = 36 + static_cast<std::uint32_t>(ati.size());
    const FixtureCase cases[] = {
        {"ATI image", ati, 0, "image", {0}, true},
        {"one byte changed", changed, 1, "image", {0}, false},
        {"cut by one byte", cut, 1, "image", {0}, false},
        {"zero length byte", zeroLength, 1, "image", {0}, false},
        {"container, slots 2 and 5", container, 0, "container", {slot2, slot5}, true},
        {"NVIDIA image", nvImage(), 0, "image", {0}, true},
        {"neither kind", Bytes{'M', 'Z', 0x90, 0x00, 3, 0, 0, 0}, 1, "unknown", {}, false},
        {"empty file", Bytes{}, 1, "unknown", {}, false},
    };
    for (const FixtureCase& c : cases) {
        dir.write("f.rom", c.file);
        const Json doc = jsonOf({"f.rom"});
        EXPECT_EQ(last.status, c.status) << c.what;
        // The assertion has to stop the test here, because indexing a const JSON array past its
        // end is undefined. The count of images is asserted below for the same reason.
        ASSERT_EQ(doc.size(), 1u) << c.what;
        const Json& f = doc[0];
        EXPECT_EQ(f["file"], "f.rom") << c.what;
        EXPECT_EQ(f["size"], c.file.size()) << c.what;
        EXPECT_EQ(f["kind"], c.kind) << c.what;
        ASSERT_EQ(f["images"].size(), c.offsets.size()) << c.what;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(f["images"][i]["offset"], c.offsets[i]) << c.what;
        if (!c.offsets.empty()) {
            EXPECT_EQ(f["images"][0]["checksum_ok"], c.checksumOk) << c.what;
        }
    }
}

TEST_F(VorlexImage, AtiImageFields) {
    dir.write("ati.rom", atiImage(0x514C, 1));
    // The image is copied out by value, since the document it comes from is a temporary that is
    // gone after this line.
    const Json im = jsonOf({"ati.rom"})[0]["images"][0];
    EXPECT_EQ(im["length"], 0x8000);
    // This is the sum of the image's bytes modulo 256, so 0 means that the checksum holds.
    EXPECT_EQ(im["checksum"], 0);
    EXPECT_EQ(im["vendor"], 0x1002);
    EXPECT_EQ(im["device"], 0x514C);
    EXPECT_EQ(im["class"], 0x030000);
    EXPECT_EQ(im["part_number"], "113-A1234-101");
    // Values an ATI image does not have are expected as null, with the key present. Looking up a
    // missing key in a const object would be undefined, so the key may not simply be left out.
    EXPECT_EQ(im["bios_version"], nullptr);
    EXPECT_EQ(im["crc32"], nullptr);
    EXPECT_EQ(im["card_number"], 1);
    EXPECT_EQ(im["model_name"], "MV-CARD7-QW64");
    EXPECT_EQ(im["maker_bios_version"], "B7a");

    // In text, the lines -v shows.
    const ToolResult text = runTool(dir.path(), {"ati.rom"});
    // The searched text starts and ends with a line break, which fixes the indentation and the
    // neighbouring lines as well as the words.
    EXPECT_NE(text.out.find("\n    VGA card Model name: MV-CARD7-QW64\n    BIOS version: B7a\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n  ATI part number: 113-A1234-101\n  card number (-p): 1, from the maker block\n"),
              std::string::npos)
        << text.out;
}

TEST_F(VorlexImage, NvidiaImageFieldsAreTheVersionReportsOwn) {
    const Bytes image = nvImage();
    dir.write("nv.rom", image);
    const Json im = jsonOf({"nv.rom"})[0]["images"][0];
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(im["vendor"], 0x10DE);
    EXPECT_EQ(im["device"], 0x0322);
    EXPECT_EQ(im["part_number"], nullptr);
    EXPECT_EQ(im["bios_version"], " 4.34.20.35");  // "%2X." for the first part
    // The CRC covers all 0xC000 bytes, the checksum byte at the end included.
    EXPECT_EQ(im["crc32"], referenceCrc32(image, 0xC000));
    EXPECT_EQ(im["rom_size"], 0xC000);
    const ToolResult text = runTool(dir.path(), {"nv.rom"});
    char crcLine[64];
    std::snprintf(crcLine, sizeof crcLine, "  EEPROM BIOS ~CRC32  is : %08Xh\n", referenceCrc32(image, 0xC000));
    // Searching for the three lines as one string also checks their order. Of the two spaces
    // before 4.34, one follows the colon and the other pads the first part of the version.
    EXPECT_NE(text.out.find("  ROM size = 49152 bytes\n  EEPROM BIOS version is :  4.34.20.35\n" + std::string(crcLine)),
              std::string::npos)
        << text.out;
}

// A crafted image whose texts hold escape sequences (ESC [ 2 J clears the screen) and other
// control bytes: text and JSON show each as \x and two hex digits, the way -v does; a tab
// and bytes of 0x80 and above stand as they are in text, and a JSON document, which holds
// only UTF-8, has U+FFFD for a byte that is none instead of not being written at all.
TEST_F(VorlexImage, TheImagesTextsAreShownNotWrittenToTheTerminal) {
    test::RomSpec spec;
    spec.lengthUnits = 0x40;
    spec.device = 0x514C;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->level = 22;
    spec.maker->name = "MV\x1b[2JX\x7f";
    spec.maker->name2 = "\xe9Z\tQ";
    spec.maker->versionLetter = '\a';
    spec.maker->versionNumber = 7;
    spec.maker->versionThird = '\x1b';
    spec.partNumberText = "113-\x1b[2JA1234-101";
    dir.write("ati.rom", test::buildRom(spec));
    Bytes nv = nvImage();
    const std::string version = "Version 4.3\x1b[2J.21.00\x01";
    std::copy(version.begin(), version.end(), nv.begin() + 0x300);
    test::fixRomChecksum(nv, 0xBFFF);
    dir.write("nv.rom", nv);

    const ToolResult text = runTool(dir.path(), {"ati.rom", "nv.rom"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n    VGA card Model name: MV\\x1b[2JX\\x7f\xe9Z\tQ\n    BIOS version: \\x077\\x1b\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\n  ATI part number: 113-\\x1b[2JA1234\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  Nvidia source BIOS version 4.3\\x1b[2J.21.00\n"), std::string::npos) << text.out;
    for (const char c : text.out)
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);

    const Json doc = jsonOf({"ati.rom", "nv.rom"});
    EXPECT_EQ(last.status, 0) << last.err;
    ASSERT_EQ(doc.size(), 2u) << last.out << last.err;
    const Json& ati = doc[0]["images"][0];
    EXPECT_EQ(ati["model_name"], "MV\\x1b[2JX\\x7f\xef\xbf\xbdZ\tQ");
    EXPECT_EQ(ati["maker_bios_version"], "\\x077\\x1b");
    EXPECT_EQ(ati["part_number"], "113-\\x1b[2JA1234");
    EXPECT_EQ(doc[1]["images"][0]["source_bios_version"], "4.3\\x1b[2J.21.00");
    EXPECT_EQ(last.out.find('\x7f'), std::string::npos);
}

TEST_F(VorlexImage, CardChecksUseTheProgramCommandsTexts) {
    // The card is the --card argument: vendor and device in hexadecimal, with the card number as
    // an optional third part. The expected text needs only to occur in the report, so other lines
    // may stand around it.
    struct Case {
        const char* what;
        Bytes file;
        std::string card;
        int status;
        std::string expected;  // a line of the report
    };
    // In 64 KiB the top kilobyte starts at 0xFC00. An image of 0x7E units ends exactly there and
    // passes, while one more unit reaches into it, so the two images test both sides of the limit.
    const Bytes hdcpTooLarge = atiImage(0x5157, 0xFF, 0x7F);  // 0xFE00 bytes, into the HDCP kilobyte
    const Bytes hdcpFits = atiImage(0x5157, 0xFF, 0x7E);      // 0xFC00 bytes
    // Slot 2 holds the image for card number 1 and slot 5 the one for card number 2, so the slot
    // chosen shows whether the number was used.
    const Bytes container = test::buildContainer({std::nullopt, std::nullopt, atiImage(0x514C, 1), std::nullopt,
                                                  std::nullopt, atiImage(0x514C, 2)});
    const Bytes nv = nvImage();
    // Keeps 32768 of the 49152 bytes the image claims.
    const Bytes nvCut(nv.begin(), nv.begin() + 0x8000);
    // A doubled backslash before n stands for the two characters that the report prints inside a
    // quoted message; a single one is the real end of the report's line. The case with 10de in
    // small letters also checks that hexadecimal digits are accepted in either case.
    const Case cases[] = {
        {"HDCP chip, image into the top kilobyte", hdcpTooLarge, "1002:5157", 1,
         "  HDCP size: FAILS, says \"File too large, can't write to HDCP area!\\n\"\n"},
        {"HDCP chip, image below it", hdcpFits, "1002:5157", 0, "  HDCP size: passes\n"},
        {"device differs", atiImage(0x514C, 1), "1002:5159", 1,
         "  device id: FAILS, says \"   BIOS DeviceID = 0x514C \\n   ASIC DeviceID = 0x5159\\n\\nError: ASIC DeviceID "
         "does not match with BIOS file \"f.rom\" DeviceID!\\n\"\n"},
        {"container, card number 2", container, "1002:514C:02", 0,
         "for card 1002:514C: the program takes the image in slot 5 at 0x" +
             [&] {
                 // 36 + 0x8000 prints as 8024, the place of slot 5 behind the header and the first
                 // image.
                 char b[16];
                 std::snprintf(b, sizeof b, "%X\n", 36u + 0x8000u);
                 return std::string(b);
             }()},
        {"container, no slot for card number 3", container, "1002:514C:03", 1,
         "  container choice: FAILS, says \"\\nThe VGA BIOS file does not match with VGA card!\\n\"\n"},
        {"container, card without a number takes slot 2", container, "1002:514C", 0,
         "for card 1002:514C: the program takes the image in slot 2 at 0x24\n"},
        {"NVIDIA ids differ", nvImage(), "10DE:0321", 1,
         "  PCI ids: FAILS, says \"WARNING: ROMfile PCI Vendor, Device ID (10DEh,0322h), doesn't match\\n"
         "            chip PCI Vendor, Device ID (10DEh,0321h)\\n\"\n"},
        {"NVIDIA ids agree", nvImage(), "10de:0322", 0,
         "  PCI ids: passes, says \"ROM file and chip PCI Vendor, Device IDs match.\\n\"\n"},
        {"NVIDIA image cut short", nvCut, "10DE:0322", 1,
         "  length against the file: FAILS, says \"Error: the image in f.rom is cut short: the file holds 32768 of its "
         "49152 bytes.\\n\"\n"},
    };
    for (const Case& c : cases) {
        dir.write("f.rom", c.file);
        const ToolResult r = runTool(dir.path(), {"--card", c.card, "f.rom"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out;
    }
    // A malformed --card is expected to give status 2, apart from the 1 of a failed check. The
    // file f.rom is still there from the last case.
    const ToolResult bad = runTool(dir.path(), {"--card", "1002", "f.rom"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--card takes VENDOR:DEVICE"), std::string::npos);
}

TEST_F(VorlexImage, DiffNamesWhatLiesInEachRange) {
    const Bytes a = atiImage(0x514C, 1);
    Bytes b = atiImage(0x514C, 2);  // the card number differs, and so the checksum byte
    b[0x1000] = 0x5A;
    // The checksum has to be set again after the byte at 0x1000 changes. This makes the last byte
    // the third difference.
    test::fixRomChecksum(b, 0x7FFF);
    dir.write("a.rom", a);
    dir.write("b.rom", b);
    const ToolResult r = runTool(dir.path(), {"--diff", "a.rom", "b.rom"});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so an extra range would fail too. Both ends of a range are
    // included, which is why a single byte shows the same address twice, and a range with no known
    // meaning ends without a label.
    EXPECT_EQ(r.out, "0x00010E-0x00010E (1 bytes) differ: maker information block of the image at 0x0\n"
                     "0x001000-0x001000 (1 bytes) differ\n"
                     "0x007FFF-0x007FFF (1 bytes) differ: checksum byte (last of the length) of the image at 0x0\n");
    const ToolResult same = runTool(dir.path(), {"--diff", "a.rom", "a.rom"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "the files are the same (32768 bytes)\n");
    // The short file is the first 256 bytes of a, so the common part is equal and the sizes are
    // all there is to report, from offset 0x100 on.
    dir.write("c.rom", Bytes(a.begin(), a.begin() + 0x100));
    const ToolResult shorter = runTool(dir.path(), {"--diff", "a.rom", "c.rom"});
    EXPECT_EQ(shorter.status, 1);
    EXPECT_EQ(shorter.out, "sizes differ: a.rom has 32768 bytes, c.rom has 256; 0x000100 on is in one file only\n");
}

// Two files of the largest size the tool reads, each a chain of 32768 images of 512 bytes
// (about 130000 regions: header, PCI data structure, maker block, HDCP kilobyte, checksum
// byte of each), differing in 9 bytes of every image (about 300000 ranges). Comparing every
// range with every region took tens of seconds even in an optimised build; walked together
// they take a fraction of one.
TEST_F(VorlexImage, DiffOfTwoLargeChainsOfManyImagesIsQuick) {
    constexpr std::size_t kImages = 32768;
    constexpr std::size_t kImageBytes = 512;
    constexpr std::uint32_t kPciData = 0x40;
    test::RomSpec spec;
    spec.lengthUnits = 1;
    spec.device = 0x5157;  // a chip with the HDCP kilobyte, whose region lies past each image
    spec.pciDataOffset = kPciData;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->name = "CHAIN";
    Bytes image = test::buildRom(spec);
    ASSERT_EQ(image.size(), kImageBytes);
    image[kPciData + 0x15] = 0;  // not the last image: the next follows 1 unit on
    Bytes a;
    a.reserve(kImages * kImageBytes);
    for (std::size_t i = 0; i < kImages; ++i) a.insert(a.end(), image.begin(), image.end());
    a[(kImages - 1) * kImageBytes + kPciData + 0x15] = 0x80;
    Bytes b = a;
    for (std::size_t at = 0x10; at < b.size(); at += 0x40) b[at] ^= 0x5A;
    for (std::size_t at = kImageBytes - 1; at < b.size(); at += kImageBytes) b[at] ^= 0x5A;
    dir.write("a.rom", a);
    dir.write("b.rom", b);

    const auto start = std::chrono::steady_clock::now();
    const ToolResult r = runTool(dir.path(), {"--diff", "a.rom", "b.rom"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_LT(seconds, 5.0);
    const std::vector<std::string> out = test::lines(r.out);
    ASSERT_EQ(out.size(), kImages * 9);
    // The first image: no HDCP kilobyte of an earlier one reaches it.
    const std::vector<std::string> first = {
        "0x000010-0x000010 (1 bytes) differ: header of the image at 0x0",
        "0x000050-0x000050 (1 bytes) differ: PCI data structure of the image at 0x0",
        "0x000090-0x000090 (1 bytes) differ",
        "0x0000D0-0x0000D0 (1 bytes) differ",
        "0x000110-0x000110 (1 bytes) differ: maker information block of the image at 0x0",
        "0x000150-0x000150 (1 bytes) differ: maker information block of the image at 0x0",
        "0x000190-0x000190 (1 bytes) differ: maker information block of the image at 0x0",
        "0x0001D0-0x0001D0 (1 bytes) differ",
        "0x0001FF-0x0001FF (1 bytes) differ: checksum byte (last of the length) of the image at 0x0",
    };
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 9), first);
    // Image 200 lies in the HDCP kilobytes (0xFC00 to 0xFFFF from their image) of images 73
    // and 74, named first as they come first in the layout.
    const std::string hdcp = "HDCP kilobyte of the image at 0x9200, HDCP kilobyte of the image at 0x9400";
    const std::vector<std::string> image200 = {
        "0x019010-0x019010 (1 bytes) differ: " + hdcp + ", header of the image at 0x19000",
        "0x019050-0x019050 (1 bytes) differ: " + hdcp + ", PCI data structure of the image at 0x19000",
        "0x019090-0x019090 (1 bytes) differ: " + hdcp,
        "0x0190D0-0x0190D0 (1 bytes) differ: " + hdcp,
        "0x019110-0x019110 (1 bytes) differ: " + hdcp + ", maker information block of the image at 0x19000",
        "0x019150-0x019150 (1 bytes) differ: " + hdcp + ", maker information block of the image at 0x19000",
        "0x019190-0x019190 (1 bytes) differ: " + hdcp + ", maker information block of the image at 0x19000",
        "0x0191D0-0x0191D0 (1 bytes) differ: " + hdcp,
        "0x0191FF-0x0191FF (1 bytes) differ: " + hdcp + ", checksum byte (last of the length) of the image at 0x19000",
    };
    EXPECT_EQ(std::vector<std::string>(out.begin() + 200 * 9, out.begin() + 201 * 9), image200);
    EXPECT_EQ(out.back(), "0xFFFFFF-0xFFFFFF (1 bytes) differ: HDCP kilobyte of the image at 0xFF0000, HDCP kilobyte "
                          "of the image at 0xFF0200, checksum byte (last of the length) of the image at 0xFFFE00");
}

TEST_F(VorlexImage, RefusesWhatIsNoPlainFile) {
    std::filesystem::create_directory(dir.path() / "sub");
    // Opening a FIFO for reading blocks while nobody writes to it, so a tool that opened it
    // without looking at its type would hang until the timeout.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    {
        // Sparse: 16 MiB and one byte, no disk space taken.
        std::ofstream big(dir.path() / "big.rom", std::ios::binary);
        // The byte lands at offset 16777216 and makes the file 16777217 bytes long, the smallest
        // size over the limit. The block around the stream closes it before the tool runs.
        big.seekp((16 << 20), std::ios::beg);
        big.put('\0');
    }
    dir.write("ok.rom", atiImage(0x514C, 1));
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {{"sub", "vorlex-image: sub: is a directory\n"},
                          {"fifo", "vorlex-image: fifo: is a FIFO, not a file\n"},
                          {"big.rom", "vorlex-image: big.rom: is larger than 16 MiB\n"},
                          {"missing.rom", "vorlex-image: missing.rom: No such file or directory\n"}};
    for (const Case& c : cases) {
        const ToolResult r = runTool(dir.path(), {"ok.rom", c.name});
        EXPECT_EQ(r.status, 2) << c.name;  // the readable file does not hide it
        // The comparison is with the whole error text, so the good file may not add a line of its
        // own.
        EXPECT_EQ(r.err, c.says) << c.name;
        // In JSON a file that cannot be read still gets an entry, with a null size and an empty
        // list of images.
        const Json doc = jsonOf({c.name});
        EXPECT_EQ(last.status, 2) << c.name;
        EXPECT_EQ(doc[0]["size"], nullptr) << c.name;
        EXPECT_TRUE(doc[0]["images"].empty()) << c.name;
    }
}

// ---- firmware from installed packages ----

struct Firmware {
    const char* path;
    std::uint16_t vendor, device;  // of the first image
    // How many images the tool should find in the file, one after the other.
    std::size_t images;
};

const Firmware kFirmware[] = {
    {"/usr/share/seabios/vgabios-ati.bin", 0x1002, 0x5159, 1},
    {"/usr/share/seabios/vgabios-stdvga.bin", 0x1234, 0x1111, 1},
    {"/usr/share/seabios/vgabios-bochs-display.bin", 0x1234, 0x1111, 1},
    {"/usr/share/seabios/vgabios-cirrus.bin", 0x1013, 0x00B8, 1},
    {"/usr/share/seabios/vgabios-qxl.bin", 0x1B36, 0x0100, 1},
    {"/usr/share/seabios/vgabios-virtio.bin", 0x1AF4, 0x1050, 1},
    {"/usr/share/seabios/vgabios-vmware.bin", 0x15AD, 0x0405, 1},
    {"/usr/lib/ipxe/qemu/pxe-e1000.rom", 0x8086, 0x100E, 1},
    {"/usr/lib/ipxe/qemu/pxe-rtl8139.rom", 0x10EC, 0x8139, 1},
    {"/usr/lib/ipxe/qemu/pxe-virtio.rom", 0x1AF4, 0x1041, 1},
    {"/usr/lib/ipxe/qemu/efi-e1000.rom", 0x8086, 0x100E, 2},  // an x86 image, then an EFI one
    {"/usr/lib/ipxe/qemu/efi-virtio.rom", 0x1AF4, 0x1041, 2},
};

class InstalledFirmware : public ::testing::TestWithParam<Firmware> {};

TEST_P(InstalledFirmware, ReadAsItsBytesSay) {
    const Firmware& fw = GetParam();
    // The check comes before the file is read, so a machine without the package skips the row
    // instead of failing it.
    if (!std::filesystem::exists(fw.path)) GTEST_SKIP() << fw.path << " is not installed (.ci/deps.sh installs it)";
    const Bytes bytes = test::readFile(fw.path);
    // Holds the tool's output files. The firmware paths are absolute, so running from here does
    // not affect them.
    test::ScratchDir dir;
    const ToolResult r = runTool(dir.path(), {"--json", fw.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const Json f = Json::parse(r.out)[0];
    EXPECT_EQ(f["size"], bytes.size());
    EXPECT_EQ(f["kind"], "image");
    ASSERT_EQ(f["images"].size(), fw.images);
    const Json& im = f["images"][0];
    EXPECT_EQ(im["vendor"], fw.vendor);
    EXPECT_EQ(im["device"], fw.device);
    // The length byte and the byte sum, read here from the bytes.
    const std::size_t length = bytes.at(2) * 512u;
    unsigned sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += bytes.at(i);
    EXPECT_EQ(im["length"], length);
    EXPECT_EQ(im["checksum"], sum & 0xFF);
    EXPECT_EQ(im["checksum_ok"], (sum & 0xFF) == 0);
    if (fw.images > 1) {
        // The next image starts where the first one's PCI data structure says it ends.
        const std::size_t pcir = bytes.at(0x18) | bytes.at(0x19) << 8;
        const std::size_t next = (bytes.at(pcir + 0x10) | bytes.at(pcir + 0x11) << 8) * 512u;
        EXPECT_EQ(f["images"][1]["offset"], next);
        // The signature bytes 55 AA show from the file itself that an image starts there, so the
        // check does not rest on the tool's offset alone.
        EXPECT_EQ(bytes.at(next), 0x55);
        EXPECT_EQ(bytes.at(next + 1), 0xAA);
        EXPECT_EQ(f["images"][1]["code_type"], 3);  // EFI
    }
    // --diff of a file against itself.
    const ToolResult same = runTool(dir.path(), {"--diff", fw.path, fw.path});
    EXPECT_EQ(same.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Packages, InstalledFirmware, ::testing::ValuesIn(kFirmware),
                         [](const ::testing::TestParamInfo<Firmware>& param) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so vgabios-ati.bin becomes vgabios_ati. Two rows whose file names
                             // differ only in directory or extension would clash.
                             std::string name = std::filesystem::path(param.param.path).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vorlex

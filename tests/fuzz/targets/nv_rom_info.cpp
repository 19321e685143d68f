// The NVIDIA path's ROM reports on a ROM that is the fuzz input, run directly: the program's
// own reading of the image length and the copy of -s with the control block and CRC-32 lines
// the program prints after programming, the model, version and sign-on texts of -v and the
// checksum of -c, over the part as the card's PROM window shows it (the input of nv_rom: a
// first byte choosing the card and the command, then the part's contents). nv_rom runs the
// same commands as whole runs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "nv_rom_direct.h"
#include "oprom/checksum.h"
#include "oprom/image_view.h"
#include "oprom/nv_bios.h"
#include "oprom/rom_header.h"
#include "shown_text.h"

namespace {

using namespace vorlex;
using namespace vorlex::fuzz;

// The longest length a header gives: 255 blocks of 512 bytes, or a block at the last offset
// the word can give with 255 units.
constexpr std::uint32_t kLongestImage =
    std::max<std::uint32_t>(0xFF * oprom::kRomLengthUnit, 0xFFFF + 0xFF * oprom::kConfigBlockUnit);
constexpr std::uint8_t kErased = 0xFF;
// Images up to this length get their CRC-32 computed a second time, bit by bit.
constexpr std::uint32_t kSecondCrcLimit = 0x1000;

std::uint32_t bitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
    constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320;
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kReflectedPolynomial : 0);
    }
    return ~crc;
}

// The length byte as the part holds it (erased where the input ends before it).
std::uint8_t lengthByteOf(const std::uint8_t* rom, std::size_t size) {
    return size > oprom::kRomLengthByte ? rom[oprom::kRomLengthByte] : kErased;
}

// The model and version lines, then the sign-on text of one of the two layouts: the fixed
// parts of every line are there, and no text is longer than the field it is read from.
void checkVersionReport(const std::string& out) {
    constexpr std::string_view kModelHead = "\nVGA card Model name: ";
    constexpr std::string_view kSignOnHead = "\nSign On Message: ";
    require(out.starts_with(kModelHead), "-v starts with the model name line");
    require(out.find("\n\nBIOS version: ") != std::string::npos, "-v has the BIOS version line");
    require(out.find(kSignOnHead) != std::string::npos, "-v has the sign-on line");
    require(out.ends_with("\n"), "-v ends its last line");
    // The longest report: a 16-byte model name, a version of a letter, three digits and one
    // more letter, the older layout's 128-byte sign-on and 255-byte second text, every byte
    // of them counted once (a control byte is shown as four characters).
    constexpr std::size_t kLongest = kModelHead.size() + 16 + 1 + std::string_view("\nBIOS version: ").size() + 5 + 1 +
                                     kSignOnHead.size() + 128 + std::string_view("\n                 ").size() + 255 + 1;
    require(lengthInRomBytes(out) <= kLongest, "-v prints no text longer than its field");
    require(showsNoRawControlByte(out), "-v shows the ROM's control bytes, never writes them");
}

// The 16-bit sum line; its low byte is the 8-bit sum the image checks make, with the unused
// part of 64 KiB counted as 0xFF.
void checkChecksumReport(const std::string& out, const std::uint8_t* rom, std::size_t size, std::uint32_t partSize) {
    unsigned sum = 0;
    char end = 0;
    require(std::sscanf(out.c_str(), "\nROM Check Sum (fill unused with ffh) = %4X%c", &sum, &end) == 2 && end == '\n' &&
                out.size() == std::string_view("\nROM Check Sum (fill unused with ffh) = 0000\n").size(),
            "-c prints its one line with four hex digits");
    const std::uint32_t len = lengthByteOf(rom, size) * oprom::kRomLengthUnit;
    if (len > partSize) return;  // the image runs into the part's mirror
    const std::uint32_t inInput = std::min<std::uint32_t>(len, static_cast<std::uint32_t>(std::min<std::size_t>(size, partSize)));
    std::uint32_t expected = oprom::byteSum(oprom::ImageView(rom, inInput), inInput);
    expected += (len - inInput) * 0xFF;  // erased bytes of the image
    if (len < oprom::kChecksumFillEnd) expected += (oprom::kChecksumFillEnd - len) * oprom::kChecksumFillByte;
    require((sum & 0xFF) == (expected & 0xFF), "-c's low byte is the image's byte sum with the rest counted as 0xFF");
}

// The image length agrees with the image file's rule wherever that rule can read the
// header; the copy is the image's length; the control block line comes with its CRC line.
void checkSaveReport(const NvRomDirectResult& r, const std::uint8_t* rom, std::size_t size, std::uint32_t partSize) {
    const std::uint8_t lengthByte = lengthByteOf(rom, size);
    if (lengthByte == 0) {
        require(!r.imageLength && r.output == "Error: found zero ROM size.\n", "a zero length byte is refused");
        return;
    }
    require(r.imageLength.has_value(), "a nonzero length byte gives a length");
    require(*r.imageLength >= lengthByte * oprom::kRomLengthUnit && *r.imageLength <= kLongestImage,
            "the image length lies between the length byte's and the longest a header can give");
    require(r.image.size() == *r.imageLength, "the copy holds the image length");
    const auto fileRule = oprom::nvImageLength(oprom::ImageView(rom, std::min<std::size_t>(size, partSize)));
    require(!fileRule || *fileRule == *r.imageLength, "the ROM and the image file rule give the same image length");
    if (!r.controlBlock) {
        require(r.output == oprom::kNoControlBlockLine, "without a control block only its error line");
        return;
    }
    unsigned crc = 0;
    const auto crcAt = r.output.rfind("EEPROM BIOS ~CRC32  is : ");
    require(crcAt != std::string::npos && std::sscanf(r.output.c_str() + crcAt, "EEPROM BIOS ~CRC32  is : %8Xh", &crc) == 1 &&
                r.output.ends_with("h\n"),
            "a control block is followed by the CRC-32 line");
    require(r.output.starts_with("EEPROM BIOS version"), "the control block's line comes first");
    if (r.image.size() <= kSecondCrcLimit) require(crc == bitwiseCrc32(r.image), "the CRC-32 line holds the image's CRC-32");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* rom = data + 1;
    const std::size_t romSize = size - 1;
    const NvRomChoice choice = chooseNvRom(data[0]);
    const NvRomDirectResult r = runNvRomDirect(data[0], rom, romSize);
    switch (choice.report) {
    case NvRomReport::Version: checkVersionReport(r.output); break;
    case NvRomReport::Checksum: checkChecksumReport(r.output, rom, romSize, choice.partSize); break;
    case NvRomReport::Save: checkSaveReport(r, rom, romSize, choice.partSize); break;
    }
    return 0;
}

// The ATI path's interpretation of a card's ROM, called directly on the fuzz input as a copy
// of the ROM window: "-v" (model name, BIOS version, part number, sign-on text) or "-c" (the
// checksum of the ROM's own length, the rest of 64 KiB filled with 0xFF), as the first byte
// chooses. (The whole commands, with the card opened and read, run in the target ati_rom.)
#include <cstdio>
#include <string>
#include <vector>

#include "ati/pci_regs.h"
#include "ati_direct.h"
#include "fuzz_target.h"
#include "oprom/checksum.h"
#include "oprom/maker_block.h"
#include "shown_text.h"

namespace {

using namespace vorlex;
using namespace vorlex::fuzz;

// The longest "-v" text: the fixed words, a model name of two 8-character parts, a version
// of a letter, a number and a letter, and two texts of at most 128 characters each, every
// byte of them counted once (a control byte is shown as four characters).
constexpr std::size_t kLongestInfo = 512;
// Past the maker block's last place and its length the "-v" interpretation reads nothing.
constexpr std::uint32_t kMakerSearchEnd = 0x10000;  // the maker block is looked for below 64 KiB
constexpr std::uint32_t kInfoReach = kMakerSearchEnd + oprom::kMakerBlockReach;

std::string checksumLine(std::uint32_t sum) {
    char line[64];
    std::snprintf(line, sizeof line, "\nROM Check Sum (fill unused with ffh) = %04X\n", sum & 0xFFFFu);
    return line;
}

// The input changed for a second call, in a buffer kept for the process.
std::vector<std::uint8_t>& changedCopy(const std::uint8_t* rom, std::size_t size) {
    static std::vector<std::uint8_t> copy;
    copy.assign(rom, rom + size);
    return copy;
}

void checkChecksum(const RomInfoResult& r, const std::uint8_t* rom, std::size_t size) {
    const std::vector<std::uint8_t>& window = *r.window;
    const std::uint32_t len = static_cast<std::uint32_t>(window[oprom::kRomLengthByte]) * oprom::kRomLengthUnit;
    std::uint32_t sum = 0;
    constexpr std::uint32_t kFillEnd = oprom::kChecksumFillEnd;  // 64 KiB
    for (std::uint32_t i = 0; i < kFillEnd || i < len; ++i) sum += i < len ? window[i] : (i < kFillEnd ? 0xFFu : 0u);
    require(r.output == checksumLine(sum), "-c prints the sum of the ROM's own length, the rest of 64 KiB as 0xFF");
    // A byte past the ROM's own length changes nothing.
    if (len < size) {
        std::vector<std::uint8_t>& changed = changedCopy(rom, size);
        changed[len] ^= 0xFF;
        require(runRomInfoDirect(1, changed.data(), changed.size()).output == r.output,
                "-c reads nothing past the ROM's own length");
    }
}

void checkInfo(const RomInfoResult& r, const std::uint8_t* rom, std::size_t size) {
    const std::string& out = r.output;
    require(lengthInRomBytes(out) <= kLongestInfo, "-v prints no text longer than its fields");
    require(showsNoRawControlByte(out), "-v shows the ROM's control bytes, never writes them");
    require(out.find("Part Number: ") != std::string::npos || out.find("Sign on message: ") != std::string::npos,
            "-v ends with the part number or the sign-on text");
    require(out.rfind("\nVGA card Model name: ", 0) == 0 || out.rfind("VGA card Model name: ", 0) == 0 ||
                out.rfind("\nPart Number: ", 0) == 0 || out.rfind("\nSign on message: ", 0) == 0,
            "-v begins with the model name, or with the part number or sign-on text when none is known");
    // The same bytes give the same text, and bytes past what it reads change nothing.
    if (size > kInfoReach) {
        std::vector<std::uint8_t>& changed = changedCopy(rom, size);
        for (std::size_t i = kInfoReach; i < size; ++i) changed[i] = static_cast<std::uint8_t>(~changed[i]);
        require(runRomInfoDirect(0, changed.data(), changed.size()).output == out,
                "-v reads nothing past the maker block's last place");
    } else {
        require(runRomInfoDirect(0, rom, size).output == out, "-v gives the same text for the same ROM");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const RomInfoResult r = runRomInfoDirect(data[0], data + 1, size - 1);
    if (r.checksum)
        checkChecksum(r, data + 1, size - 1);
    else
        checkInfo(r, data + 1, size - 1);
    return 0;
}

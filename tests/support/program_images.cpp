#include "program_images.h"

#include <algorithm>

#include "ati_images.h"
#include "ati_run.h"

namespace vorlex::test {
namespace {

constexpr std::uint32_t kRomLengthUnit = 512;
constexpr std::uint8_t kLongestLengthByte = 0xFF;
constexpr std::uint32_t kPatternStart = 0x1000;  // past the header, maker block and part number
constexpr std::uint32_t kPatternStep = 7;
constexpr int kPatternPageShift = 8;
constexpr std::uint8_t kErased = 0xFF;

}  // namespace

Bytes programmableBios(std::uint32_t size, std::uint8_t pattern, std::uint16_t device) {
    RomSpec spec;
    spec.size = size;
    spec.lengthUnits = static_cast<std::uint8_t>(std::min<std::uint32_t>(size / kRomLengthUnit, kLongestLengthByte));
    spec.device = device;
    MakerBlockSpec maker;
    maker.name = "BENCH";
    maker.cardNumber = 1;
    spec.maker = maker;
    spec.partNumberText = "113-BENCH1-101";
    spec.fixChecksum = false;
    Bytes image = buildRom(spec);
    const std::uint32_t length = spec.lengthUnits * kRomLengthUnit;
    for (std::uint32_t i = kPatternStart; i < size; ++i)
        image[i] = static_cast<std::uint8_t>((i * kPatternStep + (i >> kPatternPageShift)) ^ pattern);
    // Past the length byte's reach (a 128 KiB part: its last 512 bytes) the program writes
    // erased bytes whatever the file holds; the image holds them so.
    for (std::uint32_t i = length; i < size; ++i) image[i] = kErased;
    fixRomChecksum(image, length - 1);
    return image;
}

std::string atiProgramMachine(const std::string& flash) {
    return R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": ")" + flash +
           R"(", "rom": "card.rom" } ] })";
}

void prepareAtiProgram(const ScratchDir& dir, std::uint32_t size) {
    dir.write("quendrix.cfg", exampleConfig());
    dir.write("card.rom", programmableBios(size, kOldPattern));
    dir.write("image.rom", programmableBios(size, kNewPattern));
}

}  // namespace vorlex::test

// The ATI program commands (-p, -u, -pm) on an image file that is the fuzz input: the file
// kind, the container and its choice of image, the card number, part number, device id,
// version and checksum checks, and programming when the image passes them.
#include "fuzz_target.h"
#include "image_targets.h"

namespace {

using vorlex::fuzz::ImageCase;

// A card image like the one of the end-to-end program cases: part number 113-A1234-100.
const std::vector<std::string> kCardRom = {
    "rom card.rom size=0x10000 vendor=0x1002 device=0x514C length=0x80",
    "patch card.rom 0x48 0x00 0x02",
    "patch card.rom 0x212 0x40 0x02",
    "text card.rom 0x240 113-A1234-100",
    "patch card.rom 0x300 0x11",
    "checksum card.rom 0x10000 0xFFFF",
};
constexpr const char* kByteCard =
    R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "card.rom", "private_id": 1 } ] })";
constexpr const char* kSerialCard =
    R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom" } ] })";

const std::vector<ImageCase> kCases = {
    {kByteCard, kCardRom, {"-p", "new.rom"}, ""},
    {kByteCard, kCardRom, {"-u", "new.rom"}, "y"},
    {kByteCard, kCardRom, {"-pm", "0", "new.rom"}, ""},
    {kSerialCard, kCardRom, {"-p", "new.rom"}, ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorlex::fuzz::runImageCase(kCases, data, size);
    return 0;
}

// The NVIDIA program commands (-p, -u) on an image file that is the fuzz input: the choice of
// image in a container, the PCI id comparison (answered yes), the card number check, and
// programming when the image passes them.
#include "fuzz_target.h"
#include "image_targets.h"

namespace {

using vorlex::fuzz::ImageCase;

// A card image with a maker information block of card number 1.
const std::vector<std::string> kCardRom = {
    "rom card.rom size=0x10000 vendor=0x10de device=0x322 length=0x80",
    "makerblock card.rom 0x200 level=0x10 name=CARD letter=A number=1 card=1",
};
constexpr const char* kParallelCard =
    R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST39SF010", "rom": "card.rom" } ] })";
constexpr const char* kSerialCard =
    R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom" } ] })";

const std::vector<ImageCase> kCases = {
    {kParallelCard, kCardRom, {"-p", "new.rom"}, "yy"},
    {kParallelCard, kCardRom, {"-u", "new.rom"}, "yy"},
    {kSerialCard, kCardRom, {"-p", "new.rom"}, "yy"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vorlex::fuzz::runImageCase(kCases, data, size);
    return 0;
}

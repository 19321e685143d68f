#include "flash_jobs.h"

#include "ati_images.h"
#include "ati_run.h"

namespace vorlex::bench {
namespace {

constexpr std::uint32_t k128KiB = 0x20000;

std::string atiMachine(const std::string& flash) {
    return R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": ")" + flash +
           R"(", "rom": "card.rom" } ] })";
}

test::Bytes atiImage(std::uint32_t size) {
    test::RomSpec spec;
    spec.size = size;
    spec.lengthUnits = static_cast<std::uint8_t>(size >= 0x20000 ? 0xFF : size / 512);
    test::MakerBlockSpec maker;
    maker.name = "BENCH";
    maker.cardNumber = 1;
    spec.maker = maker;
    spec.partNumberText = "113-BENCH-01";
    test::Bytes image = test::buildRom(spec);
    // Something in every byte, so that programming has work everywhere.
    constexpr std::uint32_t kPatternStart = 0x1000;
    for (std::uint32_t i = kPatternStart; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return image;
}

std::vector<FlashJob> makeJobs() {
    std::vector<FlashJob> jobs;
    jobs.push_back({"ati_save_128k_SST39SF010", atiMachine("SST39SF010"), {"-s", "out.rom"}, "",
                    [](const test::ScratchDir& dir) {
                        dir.write("quendrix.cfg", test::exampleConfig());
                        dir.write("card.rom", atiImage(k128KiB));
                    },
                    k128KiB, 0, 0});
    return jobs;
}

}  // namespace

const std::vector<FlashJob>& flashJobs() {
    static const std::vector<FlashJob> jobs = makeJobs();
    return jobs;
}

}  // namespace vorlex::bench

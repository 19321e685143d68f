/*
 * Builds the list of flash jobs once and hands the same list to each caller. A job carries its
 * machine text, its arguments and callbacks that write its files into a scratch directory: one for
 * the full run and, if the job programs, one for a baseline. ATI baselines start from a part
 * preloaded with the image, NVIDIA ones write a smaller image. These files are written only when a
 * caller invokes a callback.
 */
#include "flash_jobs.h"

#include "ati_run.h"
#include "datasheet_times.h"
#include "fixture_commands.h"
#include "program_images.h"

namespace vorlex::bench {
namespace {

constexpr std::uint32_t k128KiB = 0x20000;
constexpr std::uint32_t k64KiB = 0x10000;

// Size of the NVIDIA baseline image, half of the full run's 64 KiB; what programming costs is then
// read from the difference between the two runs.
constexpr std::uint32_t k32KiB = 0x8000;
constexpr const char* kAlreadyProgrammed = "the part already holds the image";
constexpr const char* kHalfImage = "an image of half the size";

// The ATI program job's files with the image already in the part.
std::function<void(const test::ScratchDir&)> alreadyProgrammed(std::uint32_t size) {
    return [size](const test::ScratchDir& dir) {
        test::prepareAtiProgram(dir, size);
        // Must follow prepareAtiProgram, which leaves image.rom in the directory; the card then
        // starts with the very bytes to be programmed.
        dir.write("card.rom", test::readFile(dir.path() / "image.rom"));
    };
}

// An older image of the card in its part and a newer one of imageSize in NEW.ROM.
std::function<void(const test::ScratchDir&)> nvFiles(std::uint32_t partSize, std::uint32_t imageSize) {
    // The image may be smaller than the part: the SST45LF010 job puts 64 KiB over a 128 KiB
    // card.rom.
    return [partSize, imageSize](const test::ScratchDir& dir) {
        test::runFixtureLine("nvimage card.rom size=" + std::to_string(partSize) + " device=0x322 seed=7", dir.path());
        test::runFixtureLine("nvimage NEW.ROM size=" + std::to_string(imageSize) + " device=0x322 seed=1", dir.path());
    };
}

// The initializers go by position, so they must keep the field order of FlashJob.
std::vector<FlashJob> makeJobs() {
    std::vector<FlashJob> jobs;
    // This job only saves: nullopt leaves out the datasheet figures, and nullptr makes an empty
    // prepareBaseline, so measureJob skips the baseline run.
    jobs.push_back({"ati_save_128k_SST39SF010", test::atiProgramMachine("SST39SF010"), {"-s", "out.rom"}, "",
                    [](const test::ScratchDir& dir) {
                        dir.write("quendrix.cfg", test::exampleConfig());
                        dir.write("card.rom", test::programmableBios(k128KiB, test::kOldPattern));
                    },
                    k128KiB, std::nullopt, 0, nullptr, ""});
    // If all 131072 bytes are programmed, the datasheet time is 70 ms + 131072 x 14 us, about 1905
    // ms.
    jobs.push_back({"ati_byte_program_128k_SST39SF010", test::atiProgramMachine("SST39SF010"), {"-pm", "0", "image.rom"}, "",
                    [](const test::ScratchDir& dir) { test::prepareAtiProgram(dir, k128KiB); }, k128KiB,
                    kSst39sf010, 0, alreadyProgrammed(k128KiB), kAlreadyProgrammed});
    jobs.push_back({"ati_page_write_64k_SST29EE512", test::atiProgramMachine("SST29EE512"), {"-p", "image.rom"}, "",
                    [](const test::ScratchDir& dir) { test::prepareAtiProgram(dir, k64KiB); }, k64KiB,
                    kSst29ee512, 0, alreadyProgrammed(k64KiB), kAlreadyProgrammed});
    // ATI serial parts, one of each write routine's family (and the 128 KiB parts).
    const struct {
        const char* name;
        const char* flash;
        std::uint32_t size;
        PartTimes times;
    } serial[] = {
        {"ati_serial_atmel_64k_AT25F512", "AT25F512", k64KiB, kAt25f512},
        {"ati_serial_st_64k_M25P05", "M25P05", k64KiB, kM25p05},
        {"ati_serial_sst_64k_SST25VF512", "SST25VF512", k64KiB, kSst25vf512},
        {"ati_serial_pmc_64k_PM25LV512", "PM25LV512", k64KiB, kPm25lv512},
        {"ati_serial_pmc_128k_PM25LV010", "PM25LV010", k128KiB, kPm25lv010},
        {"ati_serial_issi_64k_ICE25P05", "ICE25P05", k64KiB, kIce25p05},
    };
    for (const auto& j : serial) {
        // A copy for the callback to capture by value: the table behind j is gone by the time the
        // callback runs.
        const std::uint32_t size = j.size;
        jobs.push_back({j.name, test::atiProgramMachine(j.flash), {"-p", "image.rom"}, "",
                        [size](const test::ScratchDir& dir) { test::prepareAtiProgram(dir, size); }, size,
                        j.times, 0, alreadyProgrammed(size), kAlreadyProgrammed});
    }

    // NVIDIA: one part of each class, a 64 KiB image (the driver's file buffer) over an
    // older one of the same card.
    const struct {
        const char* name;
        const char* flash;
        std::uint32_t partSize;
        PartTimes times;
    } nvidia[] = {
        {"nv_class_a_aai_SST25VF512", "SST25VF512", k64KiB, kSst25vf512},
        {"nv_class_b_byte_command_SST45LF010", "SST45LF010", k128KiB, kSst45lf010},
        {"nv_class_c1_erase_62_AT25F512", "AT25F512", k64KiB, kAt25f512},
        {"nv_class_c2_erase_c7_M25P05", "M25P05", k64KiB, kM25p05},
        {"nv_class_d_page_write_AT29C512", "AT29C512", k64KiB, kAt29c512},
        {"nv_class_e_byte_program_SST39VF512", "SST39VF512", k64KiB, kSst39vf512},
    };
    for (const auto& j : nvidia) {
        const std::uint32_t partSize = j.partSize;
        // The machine text names card.rom, which nvFiles writes, as the card's ROM. The
        // std::string around the first literal lets + append the flash name.
        jobs.push_back({j.name,
                        std::string(R"({"cards": [{"vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, )"
                                    R"("class": "vga", "link": "agp", "bars": {"0": "0xd0000000"}, )"
                                    R"("rom_bar": "unassigned", "flash": ")") +
                            j.flash + R"(", "rom": "card.rom"}]})",
                        {"-p", "NEW.ROM"}, "",
                        nvFiles(partSize, k64KiB), k64KiB, j.times, 0, nvFiles(partSize, k32KiB), kHalfImage});
    }
    return jobs;
}

}  // namespace

// The list is built on the first call, so it is ready even for benchmarks registered during static
// initialization. Callers may keep references to its elements, since the vector is const and lives
// until the program exits.
const std::vector<FlashJob>& flashJobs() {
    static const std::vector<FlashJob> jobs = makeJobs();
    return jobs;
}

}  // namespace vorlex::bench

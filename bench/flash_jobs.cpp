#include "flash_jobs.h"

#include "ati_run.h"
#include "datasheet_times.h"
#include "program_images.h"

namespace vorlex::bench {
namespace {

constexpr std::uint32_t k128KiB = 0x20000;
constexpr std::uint32_t k64KiB = 0x10000;

std::vector<FlashJob> makeJobs() {
    std::vector<FlashJob> jobs;
    jobs.push_back({"ati_save_128k_SST39SF010", test::atiProgramMachine("SST39SF010"), {"-s", "out.rom"}, "",
                    [](const test::ScratchDir& dir) {
                        dir.write("quendrix.cfg", test::exampleConfig());
                        dir.write("card.rom", test::programmableBios(k128KiB, test::kOldPattern));
                    },
                    k128KiB, 0, 0});
    jobs.push_back({"ati_byte_program_128k_SST39SF010", test::atiProgramMachine("SST39SF010"), {"-pm", "0", "image.rom"}, "",
                    [](const test::ScratchDir& dir) { test::prepareAtiProgram(dir, k128KiB); }, k128KiB,
                    datasheetMicroseconds(kSst39sf010, k128KiB), 0});
    jobs.push_back({"ati_page_write_64k_SST29EE512", test::atiProgramMachine("SST29EE512"), {"-p", "image.rom"}, "",
                    [](const test::ScratchDir& dir) { test::prepareAtiProgram(dir, k64KiB); }, k64KiB,
                    datasheetMicroseconds(kSst29ee512, k64KiB), 0});
    return jobs;
}

}  // namespace

const std::vector<FlashJob>& flashJobs() {
    static const std::vector<FlashJob> jobs = makeJobs();
    return jobs;
}

}  // namespace vorlex::bench

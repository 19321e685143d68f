// Whole runs, slower per input than the other program-level targets: the input's first byte
// chooses a read-only command on a card whose ROM is the rest (ATI serial parts, -i on every
// ATI part, NVIDIA parts), or a program command run to its end, erase, programming and
// verification included, with the rest as its image file (ATI and NVIDIA, parallel and
// serial parts).
#include "fuzz_target.h"
#include "program_cases.h"

namespace {

// The even choosers are read-only commands, the odd ones program commands.
constexpr std::uint8_t kKinds = 2;

const std::vector<vorlex::fuzz::ImageCase>& imageCases() {
    static const std::vector<vorlex::fuzz::ImageCase> cases = [] {
        std::vector<vorlex::fuzz::ImageCase> all = vorlex::fuzz::atiImageCases();
        const auto& nv = vorlex::fuzz::nvImageCases();
        all.insert(all.end(), nv.begin(), nv.end());
        return all;
    }();
    return cases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlex::fuzz;
    if (size == 0) return 0;
    const auto chooser = static_cast<std::uint8_t>(data[0] / kKinds);
    if (data[0] % kKinds == 0) {
        const RomPath& path = (chooser & 1) == 0 ? atiSlowRomPath() : nvRomPath();
        runReadOnlyCommands(path, static_cast<std::uint8_t>(chooser >> 1), data + 1, size - 1);
    } else {
        runImageCase(imageCases(), chooser, data + 1, size - 1, Writing::Whole);
    }
    return 0;
}

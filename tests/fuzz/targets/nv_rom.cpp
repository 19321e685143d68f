// The NVIDIA path's read-only commands (-v, -c, -s) on a card whose ROM is the fuzz input:
// a parallel part and serial parts of two sizes.
#include "fuzz_target.h"
#include "program_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != 0) vorlex::fuzz::runReadOnlyCommands(vorlex::fuzz::nvRomPath(), data[0], data + 1, size - 1);
    return 0;
}

// The NVIDIA program commands (-p, -u) on an image file that is the fuzz input, each stopped
// before the part is erased: the choice of image in a container, the image length, the PCI id
// comparison (answered yes) and the card number check. (The target whole_run programs the
// images that pass.)
#include "fuzz_target.h"
#include "program_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlex::fuzz;
    if (size != 0) runImageCase(nvImageCases(), data[0], data + 1, size - 1, Writing::StopBefore);
    return 0;
}

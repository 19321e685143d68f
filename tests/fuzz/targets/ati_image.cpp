// The ATI program commands (-p, -u, -pm) on an image file that is the fuzz input, on a small
// card, each stopped before the part is erased: the file kind, the container and its choice
// of image, the card number, part number, device id, version and checksum checks and the
// part's identification. (The target whole_run programs the images that pass.)
#include "fuzz_target.h"
#include "program_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlex::fuzz;
    if (size != 0) runImageCase(atiSmallCardImageCases(), data[0], data + 1, size - 1, Writing::StopBefore);
    return 0;
}

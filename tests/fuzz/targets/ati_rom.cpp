// The ATI path's ROM interpretation: -v, -c and -s on a card whose ROM is the fuzz input, on
// parallel parts of 64 and 128 KiB, one of them on a chip with the protected HDCP kilobyte.
// (Serial parts and -i run in the target whole_run: their reads go through the serial
// controller's bit sequence, a hundred times slower.)
#include "fuzz_target.h"
#include "program_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != 0) vorlex::fuzz::runReadOnlyCommands(vorlex::fuzz::atiParallelRomPath(), data[0], data + 1, size - 1);
    return 0;
}

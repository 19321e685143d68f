// The ATI path's ROM interpretation: -v, -c and -s on a card whose ROM is the fuzz input, on
// parallel parts of 64 and 128 KiB. (Serial parts run in the target whole_run, their reads
// going through the serial controller's bit sequence, a hundred times slower; so does -i,
// whose identification and lock test of the part cost more than the ROM it reads.)
#include "fuzz_target.h"
#include "program_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != 0) vorlex::fuzz::runReadOnlyCommands(vorlex::fuzz::atiParallelRomPath(), data[0], data + 1, size - 1);
    return 0;
}

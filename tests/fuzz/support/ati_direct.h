// The direct ATI targets: the program's own interpretation of a ROM ("-v", "-c") and the
// program command's checks of an image file, called on the fuzz input without a whole run
// of the program. The first byte of an input (the chooser) chooses the command, as it does
// for the whole-program targets ati_rom and ati_image, so their seeds serve here as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ati/program_checks.h"

namespace vorlex::fuzz {

// What "-v" or "-c" print for a card whose ROM window holds rom (its size bytes, the rest of
// the 128 KiB window erased), and which of the two the chooser picked.
struct RomInfoResult {
    bool checksum = false;  // "-c"; else "-v"
    // The window the command read: kept for the process and filled again for the next call
    // (a buffer of 128 KiB made for every input would cost more than the interpretation).
    const std::vector<std::uint8_t>* window = nullptr;
    std::string output;
};
RomInfoResult runRomInfoDirect(std::uint8_t chooser, const std::uint8_t* rom, std::size_t size);

// The program command's checks of an image file, up to where end says, on a small card (a
// 64 KiB parallel part holding a 1 KiB image, with or without a maker information block of
// card number 1) built once for the process, with the input as
// the image file "new.rom" in the scratch directory. The chooser picks the card and the
// command ("-p new.rom", "-u new.rom", "-pm 0 new.rom"); "quendrix.cfg" is the example
// configuration, read once.
struct ImageChecksResult {
    std::vector<std::string> args;  // the command line as the user would give it
    std::optional<int> status;      // where the command ended before writing; none when it would write
    ProgramPlan plan;
    DWORD imageOffset = 0;          // where the chosen image starts in the file
    std::string output;
    // The card as the checks left it, against what it was before them.
    bool cardRestored = false;
    bool nothingWritten = false;
    bool windowsReleased = false;  // every window the checks mapped was released again
};
ImageChecksResult runImageChecksDirect(std::uint8_t chooser, const std::uint8_t* image, std::size_t size,
                                       ChecksEnd end = ChecksEnd::AfterImage);

// The machine-file text and the card ROM fixture of the card the chooser picks (for a whole
// run of the same command to compare with).
struct ImageChecksCard {
    const char* machineJson;
    std::vector<std::string> cardFixture;
};
const ImageChecksCard& imageChecksCard(std::uint8_t chooser);

}  // namespace vorlex::fuzz

// The targets that give a program command its image file from the fuzz input. The input's
// first byte (the chooser) chooses the machine and the command, the rest is the file
// "new.rom".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::fuzz {

struct ImageCase {
    const char* json;                      // one card, without a "rom" file
    std::vector<std::string> cardFixture;  // fixture lines that build card.rom, the card's ROM
    std::vector<std::string> args;         // naming "new.rom"
    std::string keys;                      // the user's answers to any question
};

enum class Writing {
    // The command is stopped at its last check, before the part is erased or written: every
    // check of the image runs, no flash does.
    StopBefore,
    // The command runs to its end, flash and verification included.
    Whole,
};

// Runs the case chooser picks with the size bytes of image as the image file and requires that the cards are put
// back; a run that neither erased nor programmed must leave every part as it was, and a run
// stopped before writing must not have written. "quendrix.cfg" is the example configuration.
void runImageCase(const std::vector<ImageCase>& cases, std::uint8_t chooser, const std::uint8_t* image,
                  std::size_t size, Writing writing);

}  // namespace vorlex::fuzz

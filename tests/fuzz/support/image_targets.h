// The targets that give a program command its image file from the fuzz input. The input's
// first byte chooses the machine and the command, the rest is the file "new.rom".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::fuzz {

struct ImageCase {
    const char* json;                      // one card whose "rom" is "card.rom"
    std::vector<std::string> cardFixture;  // fixture lines that build card.rom
    std::vector<std::string> args;         // naming "new.rom"
    std::string keys;                      // the user's answers to any question
};

// Runs the chosen case with the input as the image file and requires that the cards are put
// back; a run that neither erased nor programmed must leave every part as it was. "quendrix.cfg"
// is the example configuration.
void runImageCase(const std::vector<ImageCase>& cases, const std::uint8_t* data, std::size_t size);

}  // namespace vorlex::fuzz

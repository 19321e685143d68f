// The targets that give a card's ROM the fuzz input and run a read-only command on it. The
// input's first byte (the chooser) chooses the machine and the command, the rest is the ROM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::fuzz {

struct RomPath {
    // Machine-file texts of one card each, without a "rom" file: the input is its part's
    // contents.
    std::vector<std::string> machines;
    std::vector<std::vector<std::string>> commands;  // each saving to "save.rom" if it saves
    const char* savedSizeText;  // what the output says before a save's byte count
};

// Runs one command of the path on one of its machines, both chosen by chooser, with the ROM
// rom (its size bytes, the rest of the part erased), and requires that the cards are put back and nothing is
// written; of a save that succeeded, that the file holds the ROM's first bytes and as many
// as the program said.
// "quendrix.cfg" is the example configuration.
void runReadOnlyCommands(const RomPath& path, std::uint8_t chooser, const std::uint8_t* rom, std::size_t size);

// The number in the output right after the first occurrence of text ("Size = 65536" with
// text "Size = " gives 65536), or -1.
long long numberAfter(const std::string& output, const std::string& text);

// examples/quendrix.cfg, read once.
const std::string& exampleConfigText();

}  // namespace vorlex::fuzz

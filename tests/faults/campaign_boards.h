// The cards the fault campaign and the interruption runs use: each with a ROM "card.rom"
// and an image "new.rom" that passes every check, so that what the run meets is the fault
// or the interruption, and the helpers that read a run's closing card line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorlex::test {

// AtiSerialSst: the serial part the SST routine writes a byte at a time. AtiAmic: the
// byte-program part whose erase waits three seconds before its first command. NvPage: a
// page-write part that needs no erase; NvPageErased: one erased first; NvSerialAai and
// NvSerialByteCommand: the serial parts of the auto-increment and byte-command routines.
enum class Board {
    AtiByte,
    AtiPage,
    AtiAmic,
    AtiSerial,
    AtiSerialSst,
    NvParallel,
    NvPage,
    NvPageErased,
    NvSerial,
    NvSerialAai,
    NvSerialByteCommand,
};

struct BoardSpec {
    const char* card;  // the machine-file entry without "faults" and "locked"
    std::vector<std::string> fixtures;
};

const BoardSpec& board(Board b);

// What the board's card is given besides its ROM: the part's write protection and the
// simulator's faults.
struct CardCondition {
    bool locked = false;
    std::vector<std::string> faults = {};
};

// The machine file with the one card of the board.
std::string boardMachineJson(Board b, const CardCondition& condition = {});

// What a run did to the part, as the closing card line counts it.
struct PartWork {
    unsigned erases = 0;                // chip erases
    unsigned long long programmed = 0;  // bytes programmed
};

// The closing card line a run must leave: the card's registers as the machine starts, with
// the part's erase and program counts.
std::string expectedCardLine(const std::string& machineJson, const std::filesystem::path& dir, const PartWork& work);

// The trace's closing line of card 0, or "(no card line)".
std::string cardLineOf(const std::string& trace);

}  // namespace vorlex::test

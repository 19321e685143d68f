// Runs the whole program in-process on a simulated machine for a fuzz target, and checks
// what every run must leave behind whatever its input: on every card the command register,
// BAR 0, the expansion ROM base and the host clock as they were found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_builder.h"
#include "sim/machine_config.h"

namespace vorlex::fuzz {

// A card's state as the trace's closing line shows it, and its part's contents.
struct CardSnapshot {
    std::uint16_t command = 0;
    std::uint32_t bar0 = 0;
    std::uint32_t romBase = 0;
    std::optional<std::uint32_t> hostClock;
    unsigned erases = 0;
    std::uint64_t programmed = 0;
    // The part's contents; after a run, left empty with sameContents set when they are what
    // they were before it (read them through contentsOf).
    test::Bytes contents;
    bool sameContents = false;
};

struct ProgramOutcome {
    int status = 0;
    bool keysEnded = false;  // the program waited for a key that the input did not hold
    bool timeLimit = false;  // stopped at the simulator's time limit (taken as an outcome)
    std::string output;
    std::vector<CardSnapshot> before;
    std::vector<CardSnapshot> after;
};

// Empties the scratch directory (the current directory of the target) for a new input.
void clearScratch();
// The same, but the file name is kept when it holds text (and written with it when it does
// not): a configuration every input shares is not written again for each.
void clearScratchKeeping(const std::string& name, const std::string& text);
void writeScratchFile(const std::string& name, const test::Bytes& data);
void writeScratchFile(const std::string& name, const std::string& text);
// The file's contents, or nothing when it does not exist.
std::optional<test::Bytes> readScratchFile(const std::string& name);

// A machine file's text parsed once, its paths relative to the scratch directory. A target
// keeps it and gives each input a copy (a machine is built afresh for every run, so nothing
// a run left in the cards reaches the next one).
sim::MachineConfig parseMachineText(const std::string& machineJson);

// The machine with the first card's part holding rom: the input's first bytes, the rest
// erased, as a machine file's shorter ROM file gives (no file is written or read).
sim::MachineConfig withPartContents(const sim::MachineConfig& machine, const std::uint8_t* rom, std::size_t size);

struct RunOptions {
    std::string keys;  // the user's answers to any question
    // The user's request to stop is pending from the start: a program command ends at its
    // last check, before the part is erased or written (status 130), so a target runs every
    // check of an image without a whole flash for each input.
    bool stopBeforeWriting = false;
    // The simulator's time limit ends the run as an outcome, not a finding: where the input
    // itself decides how long a flash takes (a configuration that programs a byte part page
    // by page takes hours), the run is stopped and what its clean-up put back still checked.
    bool timeLimitIsAnOutcome = false;
};

// Runs the program (arguments without the program name) on the machine, in the scratch
// directory. A bad window access or a run past the simulator's time limit (unless the
// options take it as an outcome) is a finding and stops the process.
ProgramOutcome runProgramOn(sim::MachineConfig machine, const std::vector<std::string>& args,
                            const RunOptions& options = {});
// The same on the machine of machineJson (parsed for this run).
ProgramOutcome runProgramOn(const std::string& machineJson, const std::vector<std::string>& args,
                            const std::string& keys = "");

// A card's part contents before or after the run.
const test::Bytes& contentsOf(const ProgramOutcome& outcome, std::size_t card, bool after);

// What every run keeps.
void requireCardsRestored(const ProgramOutcome& outcome);
// What a command that only reads the ROM keeps as well: no erase, no byte programmed, every
// part's contents unchanged.
void requireNothingWritten(const ProgramOutcome& outcome);
// Whether the run erased or programmed any part.
bool anythingWritten(const ProgramOutcome& outcome);

// The file that fixture command lines (as an end-to-end case's "fixtures" file holds them)
// build under this name, built in a directory of its own.
test::Bytes buildFixture(const std::vector<std::string>& lines, const std::string& name);

// The ROM contents a fuzz input gives a part of size bytes: the input's first size bytes,
// the rest erased (0xFF), as a machine file's shorter ROM file is.
test::Bytes romOfSize(const std::uint8_t* data, std::size_t size, std::size_t partSize);

}  // namespace vorlex::fuzz

#include "program_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/run.h"
#include "fixture_commands.h"
#include "fuzz_target.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace fs = std::filesystem;

namespace vorlex::fuzz {
namespace {

// The cards' state; with before, the contents are copied only where they differ from what
// the cards held then (a read-only command leaves them as they were, and copying a part of
// 128 KiB after every input costs more than comparing it).
std::vector<CardSnapshot> snapshot(sim::Machine& machine, const std::vector<CardSnapshot>* before = nullptr) {
    std::vector<CardSnapshot> cards;
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        sim::SimCard& card = machine.card(i);
        CardSnapshot s;
        s.command = card.command();
        s.bar0 = card.rawRegister32(sim::cfg::kBar0);
        s.romBase = card.rawRegister32(sim::cfg::kExpansionRom);
        s.hostClock = card.hostClock();
        s.erases = card.chipErases();
        s.programmed = card.bytesProgrammed();
        if (const auto* contents = card.partContents()) {
            // Equal contents leave s.contents empty and set only the flag, so readers of a later
            // snapshot must go through contentsOf. A card whose partContents is null has empty
            // contents in both snapshots, which compare equal.
            if (before != nullptr && i < before->size() && (*before)[i].contents == *contents)
                s.sameContents = true;
            else
                s.contents = *contents;
        }
        cards.push_back(std::move(s));
    }
    return cards;
}

}  // namespace

void clearScratch() {
    for (const auto& entry : fs::directory_iterator(scratchDirectory())) fs::remove_all(entry.path());
}

void clearScratchKeeping(const std::string& name, const std::string& text) {
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(scratchDirectory())) {
        if (entry.path().filename() == name && entry.is_regular_file()) {
            const auto held = readScratchFile(name);
            // The size test has to come first: std::equal reads as many bytes from held as text
            // has, and would run past the end of a shorter file.
            kept = held && held->size() == text.size() && std::equal(text.begin(), text.end(), held->begin());
            if (kept) continue;
        }
        fs::remove_all(entry.path());
    }
    // Reached with kept false when the file was absent, differed, or was a directory of that name;
    // the last two have been removed by now.
    if (!kept) writeScratchFile(name, text);
}

// The flag is set only in a snapshot taken against an earlier one, so the before list always has
// its contents in full. The reference points into outcome and lives no longer than it does.
const test::Bytes& contentsOf(const ProgramOutcome& outcome, std::size_t card, bool after) {
    const CardSnapshot& s = after ? outcome.after.at(card) : outcome.before.at(card);
    return s.sameContents ? outcome.before.at(card).contents : s.contents;
}

void writeScratchFile(const std::string& name, const test::Bytes& data) {
    test::writeFile(fs::path(scratchDirectory()) / name, data);
}

void writeScratchFile(const std::string& name, const std::string& text) {
    writeScratchFile(name, test::Bytes(text.begin(), text.end()));
}

std::optional<test::Bytes> readScratchFile(const std::string& name) {
    const fs::path path = fs::path(scratchDirectory()) / name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    // In blocks: a saved ROM is read after every input.
    constexpr std::size_t kBlock = 0x10000;
    test::Bytes data;
    // A full block means more may follow, a short one ends the loop. A file of 0x18000 bytes takes
    // reads of 0x10000 and 0x8000; one of exactly 0x10000 takes a second read that gets nothing.
    // The second resize trims the unused part of the block.
    for (std::size_t got = kBlock; got == kBlock;) {
        const std::size_t at = data.size();
        data.resize(at + kBlock);
        got = std::fread(data.data() + at, 1, kBlock, file);
        data.resize(at + got);
    }
    std::fclose(file);
    return data;
}

sim::MachineConfig parseMachineText(const std::string& machineJson) {
    return sim::parseMachine(machineJson, "fuzz machine", scratchDirectory());
}

sim::MachineConfig withPartContents(const sim::MachineConfig& machine, const std::uint8_t* rom, std::size_t size) {
    sim::MachineConfig copy = machine;
    // In place: the copy's buffer already has the part's size.
    std::vector<std::uint8_t>& contents = copy.cards.at(0).romContents;
    // Filling the whole buffer first leaves the cells past rom erased: 0x2000 bytes in a 64 KiB
    // part leave 0x2000 to 0xFFFF at 0xFF. A rom longer than the part is cut.
    std::fill(contents.begin(), contents.end(), std::uint8_t{0xFF});
    if (size != 0) std::copy(rom, rom + std::min(size, contents.size()), contents.begin());
    return copy;
}

ProgramOutcome runProgramOn(sim::MachineConfig machineConfig, const std::vector<std::string>& args,
                            const RunOptions& options) {
    scratchDirectory();  // the program's files are those of the current directory
    sim::Machine machine(std::move(machineConfig));
    sim::StringTerminal terminal(options.keys);
    sim::SimPlatform platform(machine, terminal);
    if (options.stopBeforeWriting) platform.interruptFrom(0);
    std::vector<std::string> full{"vorlex"};
    full.insert(full.end(), args.begin(), args.end());
    ProgramOutcome outcome;
    outcome.before = snapshot(machine);
    try {
        outcome.status = runProgram(platform, full);
    } catch (const sim::SimulationStop& stop) {
        const bool timeLimit = stop.status == sim::kStatusTimeLimit && options.timeLimitIsAnOutcome;
        if (stop.status != sim::kStatusKeysEnded && !timeLimit) fail(stop.message);
        outcome.status = stop.status;
        outcome.keysEnded = !timeLimit;
        outcome.timeLimit = timeLimit;
    }
    outcome.output = terminal.output();
    outcome.after = snapshot(machine, &outcome.before);
    return outcome;
}

ProgramOutcome runProgramOn(const std::string& machineJson, const std::vector<std::string>& args,
                            const std::string& keys) {
    RunOptions options;
    options.keys = keys;
    return runProgramOn(parseMachineText(machineJson), args, options);
}

void requireCardsRestored(const ProgramOutcome& outcome) {
    // A run stopped while waiting for a key never reached the program's way out.
    if (outcome.keysEnded) return;
    // Both lists come from the same machine, so after has an entry for every index of before.
    for (std::size_t i = 0; i < outcome.before.size(); ++i) {
        const CardSnapshot& was = outcome.before[i];
        const CardSnapshot& is = outcome.after[i];
        require(is.command == was.command, "a card's command register is put back");
        require(is.bar0 == was.bar0, "a card's BAR 0 is put back");
        require(is.romBase == was.romBase, "a card's expansion ROM base is put back");
        require(is.hostClock == was.hostClock, "a card's host clock register is put back");
    }
}

// Comparing cells alone would miss the erase of an already blank part, so the counters are checked
// too.
void requireNothingWritten(const ProgramOutcome& outcome) {
    for (std::size_t i = 0; i < outcome.before.size(); ++i) {
        require(outcome.after[i].erases == outcome.before[i].erases, "a read-only command erases nothing");
        require(outcome.after[i].programmed == outcome.before[i].programmed, "a read-only command programs nothing");
        require(contentsOf(outcome, i, true) == outcome.before[i].contents, "a read-only command changes no part");
    }
}

// Looks at the counters only. A part that changed without being counted gives false here, and
// runImageCase then catches it through requireNothingWritten.
bool anythingWritten(const ProgramOutcome& outcome) {
    for (std::size_t i = 0; i < outcome.before.size(); ++i)
        if (outcome.after[i].erases != outcome.before[i].erases ||
            outcome.after[i].programmed != outcome.before[i].programmed)
            return true;
    return false;
}

// The lines run in order, as later ones change the file that earlier ones made, and name must be a
// file they leave behind. The directory is emptied first and removed after the read, so nothing
// carries over to the next fixture or stays among the program's files.
test::Bytes buildFixture(const std::vector<std::string>& lines, const std::string& name) {
    const fs::path dir = fs::path(scratchDirectory()) / ".fixture";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& line : lines) test::runFixtureLine(line, dir);
    test::Bytes data = test::readFile(dir / name);
    fs::remove_all(dir);
    return data;
}

// Gives exactly partSize bytes, cutting a longer input and padding a shorter one: 3 bytes for a
// 0x10000 part are followed by 0xFFFD erased ones.
test::Bytes romOfSize(const std::uint8_t* data, std::size_t size, std::size_t partSize) {
    test::Bytes rom(partSize, 0xFF);
    if (size != 0) std::copy(data, data + std::min(size, partSize), rom.begin());
    return rom;
}

}  // namespace vorlex::fuzz

/*
 * Runs a read-only command on a simulated card whose ROM is the fuzz input, then checks what the
 * run left behind. The run's outcome goes first through the checks for restored cards and an
 * unwritten part, then through the comparison of the saved file with the part. The parsed machines
 * are kept between inputs, while the scratch directory is emptied before each run.
 */
#include "rom_targets.h"

#include <map>

#include "ati_run.h"
#include "fuzz_target.h"
#include "program_run.h"

namespace vorlex::fuzz {
namespace {

constexpr const char* kSaveFile = "save.rom";

// What a successful save must have written: the ROM's first bytes, as many as it reported.
void checkSavedFile(const ProgramOutcome& outcome, const char* sizeText) {
    if (outcome.status != 0 || outcome.keysEnded) return;
    const auto saved = readScratchFile(kSaveFile);
    // A command that saves nothing passes here; an earlier input's file cannot be mistaken for
    // this run's, as the scratch directory was cleared.
    if (!saved) return;
    const long long reported = numberAfter(outcome.output, sizeText);
    // A negative count means the output showed no size, so only the bytes are compared.
    require(reported < 0 || static_cast<long long>(saved->size()) == reported,
            "a saved file holds as many bytes as the program reported");
    const test::Bytes& contents = contentsOf(outcome, 0, true);
    for (std::size_t i = 0; i < saved->size() && i < contents.size(); ++i)
        require((*saved)[i] == contents[i], "a saved file holds the ROM's bytes");
}

}  // namespace

long long numberAfter(const std::string& output, const std::string& text) {
    const auto at = output.find(text);
    if (at == std::string::npos) return -1;
    long long value = 0;
    bool any = false;
    for (std::size_t i = at + text.size(); i < output.size() && output[i] >= '0' && output[i] <= '9'; ++i) {
        value = value * 10 + (output[i] - '0');
        any = true;
    }
    return any ? value : -1;
}

const std::string& exampleConfigText() {
    static const std::string text = test::exampleConfig();
    return text;
}

void runReadOnlyCommands(const RomPath& path, std::uint8_t chooser, const std::uint8_t* rom, std::size_t size) {
    const std::size_t machines = path.machines.size();
    const std::size_t index = chooser % machines;
    // The quotient picks the command independently of the machine: with 2 machines and 3 commands,
    // chooser 5 gives machine 1 and command 2. Neither list may be empty, as both sizes are
    // divisors.
    const std::vector<std::string>& args = path.commands[chooser / machines % path.commands.size()];
    // Each machine is parsed once.
    static std::map<std::string, sim::MachineConfig> parsed;
    const std::string& json = path.machines[index];
    if (!parsed.count(json)) parsed[json] = parseMachineText(json);
    clearScratchKeeping("quendrix.cfg", exampleConfigText());
    const ProgramOutcome outcome = runProgramOn(withPartContents(parsed[json], rom, size), args);
    requireCardsRestored(outcome);
    requireNothingWritten(outcome);
    checkSavedFile(outcome, path.savedSizeText);
}

}  // namespace vorlex::fuzz

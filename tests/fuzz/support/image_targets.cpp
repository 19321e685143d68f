/*
 * Runs one program command on a simulated machine with the fuzz input as its image file, then
 * checks the cards' state from before and after the run. A case's machine is built once and copied
 * into the run, so an input never sees what an earlier one wrote to a part. The scratch directory
 * is reset before the image is written, since clearing it removes everything but the
 * configuration.
 */
#include "image_targets.h"

#include <map>

#include "app/interruption.h"
#include "fuzz_target.h"
#include "program_run.h"
#include "rom_targets.h"

namespace vorlex::fuzz {
namespace {

constexpr const char* kStoppedBeforeWriting =
    "Interrupted: stopped before the flash ROM was erased or written; the card is as it was.\n";

}  // namespace

void runImageCase(const std::vector<ImageCase>& cases, std::uint8_t chooser, const std::uint8_t* image,
                  std::size_t size, Writing writing) {
    const ImageCase& c = cases[chooser % cases.size()];
    // Each case's machine, with its card's ROM, is made once.
    static std::map<const ImageCase*, sim::MachineConfig> machines;
    // Keyed by the case's address, so the vector passed in must stay alive and unmoved between
    // calls.
    if (!machines.count(&c)) {
        const test::Bytes rom = buildFixture(c.cardFixture, "card.rom");
        machines[&c] = withPartContents(parseMachineText(c.json), rom.data(), rom.size());
    }
    clearScratchKeeping("quendrix.cfg", exampleConfigText());
    writeScratchFile("new.rom", test::Bytes(image, image + size));
    RunOptions options;
    options.keys = c.keys;
    options.stopBeforeWriting = writing == Writing::StopBefore;
    const ProgramOutcome outcome = runProgramOn(machines[&c], c.args, options);
    requireCardsRestored(outcome);
    if (options.stopBeforeWriting || !anythingWritten(outcome)) requireNothingWritten(outcome);
    // An image that passed every check ends at the stop, which the run reports as such.
    if (options.stopBeforeWriting && !outcome.keysEnded && outcome.status == kStatusInterrupted)
        require(outcome.output.find(kStoppedBeforeWriting) != std::string::npos,
                "a run stopped before writing says that the card is as it was");
}

}  // namespace vorlex::fuzz

#include "image_targets.h"

#include <map>

#include "fuzz_target.h"
#include "program_run.h"
#include "rom_targets.h"

namespace vorlex::fuzz {

void runImageCase(const std::vector<ImageCase>& cases, const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t index = data[0] % cases.size();
    const ImageCase& c = cases[index];
    // Each case's card ROM is built once.
    static std::map<std::size_t, test::Bytes> cardRoms;
    if (!cardRoms.count(index)) cardRoms[index] = buildFixture(c.cardFixture, "card.rom");
    clearScratch();
    writeScratchFile("card.rom", cardRoms[index]);
    writeScratchFile("quendrix.cfg", exampleConfigText());
    writeScratchFile("new.rom", test::Bytes(data + 1, data + size));
    const ProgramOutcome outcome = runProgramOn(c.json, c.args, c.keys);
    requireCardsRestored(outcome);
    const bool wrote = outcome.after[0].erases != outcome.before[0].erases ||
                       outcome.after[0].programmed != outcome.before[0].programmed;
    if (!wrote) requireNothingWritten(outcome);
}

}  // namespace vorlex::fuzz

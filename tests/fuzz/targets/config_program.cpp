// The configuration file against a flash: whatever "quendrix.cfg" holds, the program command
// (-p) runs with it on small ATI cards, one with a byte-programmed parallel part, one with a
// page-write parallel part and one with a serial part, each with an image that differs from
// the card's ROM. Every run leaves the card's registers as it found them; a run that fails
// leaves the part as it was unless it reported programming it; a run that reports the image
// verified has it in the part. A file can make a flash take hours (a byte part written page
// by page): the simulator's time limit then stops it, and its clean-up must still put the
// card back.
//
// On the serial card the command stops before the part is written: what the file decides
// there (the chip's definition and its register lists, applied on opening and closing) has
// all happened by then, and the serial write itself, a hundred times slower than the
// parallel one, does not read the file.
#include <algorithm>

#include "fuzz_target.h"
#include "program_run.h"

namespace {

using namespace vorlex;

struct FlashCase {
    const char* json;
    const char* device;
    bool serial;  // and stopped before writing
};

// The parallel parts' identifiers are b5bf and 5d1f in the file's "rom" lines; a serial part
// is known by its strap code.
const FlashCase kCases[] = {
    {R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": "SST39SF010" } ] })", "0x5157", false},
    {R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": "AT29C512" } ] })", "0x5157", false},
    {R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P05" } ] })", "0x5159", true},
};

// An image of blocks * 512 bytes for the device with the part number at 0x240, summing to 0.
std::vector<std::string> imageLines(const std::string& file, const char* device, int blocks, const char* partNumber) {
    const std::string size = std::to_string(blocks * 512);
    return {
        "rom " + file + " size=" + size + " vendor=0x1002 device=" + device + " length=" + std::to_string(blocks),
        "patch " + file + " 0x48 0x00 0x02",
        "patch " + file + " 0x212 0x40 0x02",
        "text " + file + " 0x240 " + partNumber,
        "checksum " + file + " " + size + " " + std::to_string(blocks * 512 - 1),
    };
}

struct Prepared {
    sim::MachineConfig machine;  // the card holding its 8 KiB ROM
    test::Bytes image;           // 4 KiB, a later version of the same board
};

const Prepared& prepared(std::size_t index) {
    static const std::vector<Prepared> all = [] {
        std::vector<Prepared> list;
        for (const FlashCase& c : kCases) {
            const test::Bytes card = fuzz::buildFixture(imageLines("card.rom", c.device, 16, "113-A1234-100"), "card.rom");
            Prepared p{fuzz::withPartContents(fuzz::parseMachineText(c.json), card.data(), card.size()),
                       fuzz::buildFixture(imageLines("new.rom", c.device, 8, "113-A1234-101"), "new.rom")};
            list.push_back(std::move(p));
        }
        return list;
    }();
    return all[index];
}

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Whether the output says that the part was written (or a write was tried): the parallel
// path's count of bytes written (also in its "Write Error" line), the serial path's part line,
// which it prints only before it writes.
bool reportedProgramming(const fuzz::ProgramOutcome& outcome, bool serial) {
    if (contains(outcome.output, "bytes written")) return true;
    return serial && contains(outcome.output, "Flash type = ") && !contains(outcome.output, "Rom already programmed.");
}

void checkRun(const fuzz::ProgramOutcome& outcome, const Prepared& p, bool serial) {
    fuzz::requireCardsRestored(outcome);
    // Stopped in the middle of a flash the file made hours long: its clean-up put the card
    // back, and nothing is claimed of the part.
    if (outcome.timeLimit) return;
    if (serial) fuzz::requireNothingWritten(outcome);
    const test::Bytes& was = fuzz::contentsOf(outcome, 0, false);
    const test::Bytes& is = fuzz::contentsOf(outcome, 0, true);
    if (outcome.status != 0 && !reportedProgramming(outcome, serial))
        fuzz::require(is == was && outcome.after[0].erases == outcome.before[0].erases,
                      "a failed run that reported no programming leaves the part as it was");
    if (outcome.status == 0 && contains(outcome.output, "bytes verified"))
        fuzz::require(is.size() >= p.image.size() && std::equal(p.image.begin(), p.image.end(), is.begin()),
                      "a run that reports the image verified leaves it in the part");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Prepared& p = prepared(i);
        fuzz::clearScratch();
        fuzz::writeScratchFile("quendrix.cfg", test::Bytes(data, data + size));
        fuzz::writeScratchFile("new.rom", p.image);
        fuzz::RunOptions options;
        options.stopBeforeWriting = kCases[i].serial;
        options.timeLimitIsAnOutcome = true;
        checkRun(fuzz::runProgramOn(p.machine, {"-p", "new.rom"}, options), p, kCases[i].serial);
    }
    return 0;
}

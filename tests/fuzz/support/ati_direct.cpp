#include "ati_direct.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

#include "app/config_file.h"
#include "app/run.h"
#include "ati/maker_block.h"
#include "ati/rom_info.h"
#include "fake_platform.h"
#include "fuzz_target.h"
#include "program_cases.h"
#include "program_run.h"
#include "rom_targets.h"
#include "sim/ati_card.h"
#include "sim/flash_part.h"
#include "sim/machine.h"
#include "sim/pci_device.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace vorlex::fuzz {

RomInfoResult runRomInfoDirect(std::uint8_t chooser, const std::uint8_t* rom, std::size_t size) {
    // Nothing of the machine is read: the console is all the platform does here.
    static test::FakePlatform platform;
    platform.console.clear();
    Run run(platform);
    static std::vector<std::uint8_t> window(kRomWindowBytes);
    const std::size_t taken = std::min<std::size_t>(size, kRomWindowBytes);
    std::copy(rom, rom + taken, window.begin());
    std::fill(window.begin() + static_cast<std::ptrdiff_t>(taken), window.end(), std::uint8_t{0xFF});
    RomInfoResult result;
    result.checksum = chooser % 2 == 1;
    result.window = &window;
    if (result.checksum)
        printRomChecksum(run, romChecksum(window));
    else
        printRomInfo(run, window);
    result.output = platform.console;
    return result;
}

namespace {

constexpr std::size_t kCards = 2;
constexpr const char* kImageFile = "new.rom";

// The command of the chooser: "-p", "-u" (the answer 'y' given) or "-pm 0".
struct Command {
    std::vector<std::string> args;
    const char* num;
    int mac;
    bool uncheck;
};
const Command& commandOf(std::uint8_t chooser) {
    static const Command commands[] = {
        {{"-p", kImageFile}, "0", 0, false},
        {{"-u", kImageFile}, "0", 0, true},
        {{"-pm", "0", kImageFile}, "0", 1, false},
    };
    return commands[chooser / kCards % std::size(commands)];
}

struct Bench {
    explicit Bench(const ImageChecksCard& card)
        : machine(withPartContents(parseMachineText(card.machineJson), rom(card).data(), rom(card).size())),
          platform(machine, terminal) {
        // As the program's entry sets it on the ATI path, for the whole run.
        platform.setDirectAddressing(true);
    }
    static const std::vector<std::uint8_t>& cells(sim::Machine& m) {
        return dynamic_cast<sim::AtiCard&>(m.card(0)).part()->contents();
    }
    static const test::Bytes& rom(const ImageChecksCard& card) {
        static std::map<const ImageChecksCard*, test::Bytes> built;
        if (!built.count(&card)) built[&card] = buildFixture(card.cardFixture, "card.rom");
        return built[&card];
    }
    sim::Machine machine;
    // The part's cells as built (read from the part itself: the card's view of them is made
    // afresh on every call, which costs more than the checks).
    const std::vector<std::uint8_t> contents = cells(machine);
    sim::StringTerminal terminal;  // no keys; its output emptied for every input
    sim::SimPlatform platform;
    ProgramBuffers buffers;
};

struct CardState {
    std::uint16_t command;
    std::uint32_t bar0, romBase;
    unsigned erases;
    std::uint64_t programmed;
};
CardState stateOf(sim::SimCard& card) {
    return {card.command(), card.rawRegister32(sim::cfg::kBar0), card.rawRegister32(sim::cfg::kExpansionRom),
            card.chipErases(), card.bytesProgrammed()};
}

// The example configuration as the program reads it, once.
const ConfigState& exampleConfiguration(Platform& platform) {
    static const ConfigState config = [&] {
        Run run(platform);
        run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
        run.config.rominfo.assign(kMaxRoms, ROMINFO{});
        const MemoryFile file(reinterpret_cast<const std::uint8_t*>(exampleConfigText().data()), exampleConfigText().size());
        readconfig(run, file.get());
        return run.config;
    }();
    return config;
}

}  // namespace

// The card's ROM: an image of 1 KiB, with or without a maker information block. The checks
// read the card's image whole (for its part number and card number) through the window for
// every input, so it is kept small.
constexpr std::uint32_t kTinyCardRomSize = 0x400;

const ImageChecksCard& imageChecksCard(std::uint8_t chooser) {
    static const ImageChecksCard cards[kCards] = {
        {atiSmallParallelCard(), atiCardRom("0x514C", true, kTinyCardRomSize)},
        {atiSmallParallelCard(), atiCardRom("0x514C", false, kTinyCardRomSize)},
    };
    return cards[chooser % kCards];
}

ImageChecksResult runImageChecksDirect(std::uint8_t chooser, const std::uint8_t* image, std::size_t size,
                                       ChecksEnd end) {
    static std::map<const ImageChecksCard*, std::unique_ptr<Bench>> benches;
    const ImageChecksCard& card = imageChecksCard(chooser);
    auto& bench = benches[&card];
    if (!bench) bench = std::make_unique<Bench>(card);
    const Command& command = commandOf(chooser);
    scratchDirectory();  // the program's files ("error.log") are those of the current directory

    // Each input is a run of its own: the machine's virtual time limit counts from here.
    bench->machine.beginRun();
    sim::SimCard& simCard = bench->machine.card(0);
    const CardState before = stateOf(simCard);
    bench->terminal.clearOutput();

    ImageChecksResult result;
    result.args = command.args;
    {
        Run run(bench->platform);
        run.config = exampleConfiguration(bench->platform);
        run.app.uncheck = command.uncheck ? 1 : 0;
        try {
            ChecksSetup setup;
            setup.end = end;
            setup.buffers = &bench->buffers;
            // The file read from memory: the checks read it as they read "new.rom". A stream
            // over no bytes cannot be made: an empty input is an empty file of that name.
            if (size != 0) {
                setup.image = fmemopen(const_cast<std::uint8_t*>(image), size, "rb");
                if (setup.image == nullptr) fail("the image could not be opened as a stream");
            } else {
                writeScratchFile(kImageFile, test::Bytes{});
            }
            result.status = ComLnProgramChecks(run, command.num, kImageFile, command.mac, setup, result.plan);
        } catch (const ProgramExit& exit) {
            result.status = exit.status;
        } catch (const sim::SimulationStop& stop) {
            fail(stop.message);  // a bad window access, or a run past the simulator's time limit
        }
        for (auto hook : run.exitHooks) hook(run);
        result.imageOffset = run.ati.lPtr;
    }
    result.output = bench->terminal.output();
    const CardState after = stateOf(simCard);
    result.cardRestored = after.command == before.command && after.bar0 == before.bar0 && after.romBase == before.romBase;
    result.windowsReleased = bench->platform.liveWindows() == 0;
    // The part holds what the card was built with, whatever the inputs before this one did.
    result.nothingWritten = after.erases == before.erases && after.programmed == before.programmed &&
                            Bench::cells(bench->machine) == bench->contents;
    bench->platform.forgetReleasedWindows();
    return result;
}

}  // namespace vorlex::fuzz

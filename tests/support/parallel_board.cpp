/*
 * Writes a ROM file and a configuration into the current directory, starts a simulated machine on
 * them and opens its card with the program's own functions. The adapter search supplies the bus
 * position and the chip definition, so it comes before SetupAccess, which fills the register and
 * ROM views. RomWriteEnable needs that register view and comes last. A step that fails throws, so
 * a constructed board is open; the destructor disables ROM writes and closes access.
 */
#include "parallel_board.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/config_file.h"
#include "ati/adapter.h"
#include "ati/setup_access.h"
#include "ati_run.h"

namespace vorlex::test {
namespace {

constexpr const char* kRomFile = "card.rom";
constexpr const char* kConfigFile = "quendrix.cfg";

// The machine file of the board; writes the ROM file and the configuration it needs first.
std::string prepare(const BoardSpec& spec, const Bytes& contents) {
    writeFile(std::filesystem::current_path() / kRomFile, contents);
    {
        FILE* config = std::fopen(kConfigFile, "wb");
        if (config == nullptr) throw std::runtime_error("cannot write quendrix.cfg");
        const std::string text = spec.config.empty() ? exampleConfig() : spec.config;
        std::fwrite(text.data(), 1, text.size(), config);
        std::fclose(config);
    }
    char device[8];
    // Six characters, such as 0x5159, and the terminating zero fit in the eight bytes.
    std::snprintf(device, sizeof device, "0x%04X", spec.device);
    std::string faults;
    // The separator goes in front of each fault but the first, so an empty list gives [] and two
    // faults give two quoted names with one comma.
    for (const std::string& f : spec.faults) faults += (faults.empty() ? "\"" : ", \"") + f + "\"";
    return std::string(R"({ "cards": [ { "vendor": "ati", "device": ")") + device +
           R"(", "bus": 1, "slot": 0, "private_id": 1, "flash": ")" + spec.flash + R"(", "rom": ")" + kRomFile +
           R"(", "wiring": ")" + spec.wiring + R"(", "locked": )" + (spec.locked ? "true" : "false") +
           R"(, "faults": [)" + faults + "] } ] }";
}

}  // namespace

// prepare runs inside the initializer of harness_, so the files are on disk before the harness
// sees the machine text that names them.
ParallelBoard::ParallelBoard(const BoardSpec& spec, const Bytes& contents)
    : harness_(prepare(spec, contents)), run_(harness_.platform()) {
    run_.platform.setDirectAddressing(true);
    run_.config.asicinfo.assign(kMaxAsics, ASICINFO{});
    run_.config.rominfo.assign(kMaxRoms, ROMINFO{});
    FILE* config = std::fopen(kConfigFile, "r");
    if (config == nullptr) throw std::runtime_error("cannot read quendrix.cfg");
    readconfig(run_, config);
    std::fclose(config);
    FindAdapter(run_);
    // Exactly one adapter is required because the steps below, and the destructor, use index 0.
    if (run_.ati.na != 1) throw std::runtime_error("the board's adapter was not found");
    ASICINFO* info = adapterDefinition(run_, 0);
    if (info == nullptr) throw std::runtime_error("the board's chip has no definition");
    if (const char* error = SetupAccess(run_, run_.ati.bus[0], run_.ati.dev[0], info, &reg_, &rom_, kAccessProgram))
        throw std::runtime_error(error);
    open_ = true;
    RomWriteEnable(run_, reg_, info);
}

ParallelBoard::~ParallelBoard() {
    if (!open_) return;
    // Must come before the close, since it works through the register view that SetupAccess
    // opened.
    RomWriteDisable(run_, reg_, adapterDefinition(run_, 0));
    SetupAccess(run_, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
}

sim::AtiCard& ParallelBoard::card() { return dynamic_cast<sim::AtiCard&>(harness_.machine().card(0)); }

// Returns a copy, so a test can keep it and compare it with the contents after a later write.
Bytes ParallelBoard::contents() {
    const std::vector<std::uint8_t>* part = card().partContents();
    if (part == nullptr) throw std::runtime_error("the board has no part");
    return *part;
}

}  // namespace vorlex::test

/*
 * Holds the machine texts, fixture lines and command lists that the targets pick from with a
 * chooser byte. Machine texts and fixture lines are combined into paths and image cases, each
 * table built on its first call and then kept for the process. The order of entries matters,
 * because a chooser is reduced to an index into them.
 */
#include "program_cases.h"

#include <cstdio>

#include "app/vorlex.h"

namespace vorlex::fuzz {
namespace {

constexpr const char* kAti514CByte =
    R"({ "cards": [ { "vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "SST39VF512", "private_id": 1 } ] })";
constexpr const char* kAti5157Byte =
    R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": "SST39SF010" } ] })";
constexpr const char* kAti5159Serial =
    R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P05" } ] })";
constexpr const char* kAti4C59Serial =
    R"({ "cards": [ { "vendor": "ati", "device": "0x4C59", "bus": 1, "slot": 0, "flash": "AT25F1024" } ] })";
constexpr const char* kNvParallel =
    R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST39SF010" } ] })";
// The M25P05 holds 64 KiB, so partWindow shows it twice within its 128 KiB reach; the AT25F1024
// below fills that reach once.
constexpr const char* kNvSerial64K =
    R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "M25P05" } ] })";
constexpr const char* kNvSerial128K =
    R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "AT25F1024" } ] })";

// A card image like the one of the end-to-end program cases: part number 113-A1234-100.
const std::vector<std::string> kAtiCardRom = {
    "rom card.rom size=0x10000 vendor=0x1002 device=0x514C length=0x80",
    "patch card.rom 0x48 0x00 0x02",
    "patch card.rom 0x212 0x40 0x02",
    "text card.rom 0x240 113-A1234-100",
    "patch card.rom 0x300 0x11",
    "checksum card.rom 0x10000 0xFFFF",
};
// A card image with a maker information block of card number 1.
const std::vector<std::string> kNvCardRom = {
    "rom card.rom size=0x10000 vendor=0x10de device=0x322 length=0x80",
    "makerblock card.rom 0x200 level=0x10 name=CARD letter=A number=1 card=1",
};

// -pm asks for '1' after a failure.
constexpr const char* kPressOne = "1";

// The command -i is added only when the caller asks for it and the program's command table has an
// entry for it. Coming last, it leaves the indices of the other three unchanged.
std::vector<std::vector<std::string>> atiReadCommands(bool withInfo) {
    std::vector<std::vector<std::string>> commands = {{"-v"}, {"-c"}, {"-s", "save.rom"}};
    if (withInfo && programCommands().ComLnInfo != nullptr) commands.push_back({"-i"});
    return commands;
}

// atiCardRom turns this into length=0x10 (0x2000 / 512) and a checksum line with 0x2000 and
// 0x1FFF. The rest of the part is filled with 0xFF by withPartContents.
constexpr std::uint32_t kSmallCardRomSize = 0x2000;

}  // namespace

// The size should be a multiple of 512, as the division drops a remainder, and must reach past the
// part number, whose 13 characters end at 0x24D. A size of 0x400 gives length=0x2 and "checksum
// card.rom 0x400 0x3FF".
std::vector<std::string> atiCardRom(const char* device, bool makerBlock, std::uint32_t size) {
    constexpr std::uint32_t kLengthUnit = 512;  // the header's length byte counts 512-byte blocks
    char header[96];
    std::snprintf(header, sizeof header, "rom card.rom size=0x%X vendor=0x1002 device=%s length=0x%X", size, device,
                  size / kLengthUnit);
    char checksum[48];
    std::snprintf(checksum, sizeof checksum, "checksum card.rom 0x%X 0x%X", size, size - 1);
    std::vector<std::string> lines = {
        header,
        "patch card.rom 0x48 0x00 0x02",
        "patch card.rom 0x212 0x40 0x02",
        "text card.rom 0x240 113-A1234-100",
        checksum,
    };
    // Goes after the rom line, which has to run first, and ahead of the checksum line, which has
    // to stay last so that it works on the finished image. Appending the block would put it after
    // the checksum.
    if (makerBlock) lines.insert(lines.begin() + 1, "makerblock card.rom 0x100 level=0x10 name=CARD letter=A number=1 card=1");
    return lines;
}

const RomPath& atiParallelRomPath() {
    static const RomPath path{{kAti514CByte, kAti5157Byte}, atiReadCommands(false), "Size = "};
    return path;
}

const RomPath& atiSlowRomPath() {
    static const RomPath path{{kAti5159Serial, kAti4C59Serial, kAti514CByte, kAti5157Byte}, atiReadCommands(true), "Size = "};
    return path;
}

const RomPath& nvRomPath() {
    // nv_rom_direct takes part sizes and reports by this order: a new command needs its entry in
    // kReports, and moving an entry changes what a saved chooser byte selects.
    static const RomPath path{{kNvParallel, kNvSerial64K, kNvSerial128K}, {{"-v"}, {"-c"}, {"-s", "save.rom"}}, "ROM size = "};
    return path;
}

const std::vector<ImageCase>& atiSmallCardImageCases() {
    // Static because runImageCase finds its cached machines by the address of a case. With six
    // cases, chooser 8 picks index 2, the first -pm.
    static const std::vector<ImageCase> cases = {
        {kAti514CByte, atiCardRom("0x514C", true, kSmallCardRomSize), {"-p", "new.rom"}, ""},
        {kAti514CByte, atiCardRom("0x514C", true, kSmallCardRomSize), {"-u", "new.rom"}, "y"},
        {kAti514CByte, atiCardRom("0x514C", true, kSmallCardRomSize), {"-pm", "0", "new.rom"}, kPressOne},
        // The serial card's number is found early: every byte the check reads of it is a
        // serial read.
        {kAti5159Serial, atiCardRom("0x5159", true, kSmallCardRomSize), {"-p", "new.rom"}, ""},
        {kAti514CByte, atiCardRom("0x514C", false, kSmallCardRomSize), {"-p", "new.rom"}, ""},
        {kAti514CByte, atiCardRom("0x514C", false, kSmallCardRomSize), {"-pm", "0", "new.rom"}, kPressOne},
    };
    return cases;
}

const char* atiSmallParallelCard() { return kAti514CByte; }

const std::vector<ImageCase>& atiImageCases() {
    // The -p cases carry no keys: a question asked there ends the run with keysEnded, and
    // requireCardsRestored then skips the registers.
    static const std::vector<ImageCase> cases = {
        {kAti514CByte, kAtiCardRom, {"-p", "new.rom"}, ""},
        {kAti514CByte, kAtiCardRom, {"-u", "new.rom"}, "y"},
        {kAti514CByte, kAtiCardRom, {"-pm", "0", "new.rom"}, kPressOne},
        {kAti5159Serial, kAtiCardRom, {"-p", "new.rom"}, ""},
    };
    return cases;
}

const std::vector<ImageCase>& nvImageCases() {
    // The keys answer two questions; a run that waits for a third ends with keysEnded.
    static const std::vector<ImageCase> cases = {
        {kNvParallel, kNvCardRom, {"-p", "new.rom"}, "yy"},
        {kNvParallel, kNvCardRom, {"-u", "new.rom"}, "yy"},
        {kNvSerial64K, kNvCardRom, {"-p", "new.rom"}, "yy"},
    };
    return cases;
}

}  // namespace vorlex::fuzz

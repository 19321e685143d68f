#include "campaign_boards.h"

#include <sstream>
#include <tuple>

#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/trace.h"

namespace vorlex::test {
namespace {

// ATI images of the program cases: the card holds part number 113-A1234-100, the new image
// 113-A1234-101, both for device 0x514C.
std::vector<std::string> atiImages(const std::string& device) {
    std::vector<std::string> lines;
    for (const auto& [file, part, version] : {std::tuple{"card.rom", "113-A1234-100", "0x11"}, {"new.rom", "113-A1234-101", "0x22"}}) {
        const std::string f = file;
        lines.push_back("rom " + f + " size=0x10000 vendor=0x1002 device=" + device + " length=0x80");
        lines.push_back("patch " + f + " 0x48 0x00 0x02");
        lines.push_back("patch " + f + " 0x212 0x40 0x02");
        // The part numbers first differ in their 13th character, at 0x240 + 12 = 0x24C, or 588:
        // the count at which the campaign's locked byte-program part stops. Moving the text
        // changes that expected output.
        lines.push_back("text " + f + " 0x240 " + part);
        lines.push_back("patch " + f + " 0x300 " + version);
        lines.push_back("checksum " + f + " 0x10000 0xFFFF");
    }
    return lines;
}

// NVIDIA images with maker information blocks of card number 1 and BIOS control blocks (an
// image without one is refused before the erase).
std::vector<std::string> nvImages() {
    return {
        "rom card.rom size=0x10000 vendor=0x10de device=0x322 length=0x80",
        "makerblock card.rom 0x200 level=0x10 name=CARD letter=A number=1 card=1",
        "bmp card.rom 0x400 version=1 bios=0x04342000",
        "rom new.rom size=0x10000 vendor=0x10de device=0x322 length=0x80",
        "makerblock new.rom 0x200 level=0x10 name=CARD letter=A number=2 card=1",
        "bmp new.rom 0x400 version=1 bios=0x04342035",
    };
}


}  // namespace

const BoardSpec& board(Board b) {
    static const BoardSpec atiByte{
        R"("vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "card.rom", "private_id": 1)",
        atiImages("0x514C")};
    static const BoardSpec atiPage{
        R"("vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "AT29C512", "rom": "card.rom", "private_id": 1)",
        atiImages("0x514C")};
    static const BoardSpec atiSerial{
        R"("vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom", "private_id": 1)",
        atiImages("0x5159")};
    static const BoardSpec atiSerialSst{
        R"("vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "SST25VF512", "rom": "card.rom", "private_id": 1)",
        atiImages("0x5159")};
    static const BoardSpec nvParallel{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST39SF010", "rom": "card.rom")", nvImages()};
    static const BoardSpec nvSerial{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "M25P05", "rom": "card.rom")", nvImages()};
    static const BoardSpec atiAmic{
        R"("vendor": "ati", "device": "0x514C", "bus": 1, "slot": 0, "flash": "A290011", "rom": "card.rom", "private_id": 1)",
        atiImages("0x514C")};
    static const BoardSpec nvPage{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "AT29C512", "rom": "card.rom")", nvImages()};
    static const BoardSpec nvPageErased{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "W29EE011", "rom": "card.rom")", nvImages()};
    static const BoardSpec nvSerialAai{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST25VF512", "rom": "card.rom")", nvImages()};
    static const BoardSpec nvSerialByteCommand{
        R"("vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": "SST45LF010", "rom": "card.rom")", nvImages()};
    switch (b) {
    case Board::AtiByte: return atiByte;
    case Board::AtiPage: return atiPage;
    case Board::AtiAmic: return atiAmic;
    case Board::AtiSerial: return atiSerial;
    case Board::AtiSerialSst: return atiSerialSst;
    case Board::NvParallel: return nvParallel;
    case Board::NvPage: return nvPage;
    case Board::NvPageErased: return nvPageErased;
    case Board::NvSerial: return nvSerial;
    case Board::NvSerialAai: return nvSerialAai;
    case Board::NvSerialByteCommand: return nvSerialByteCommand;
    }
    return atiByte;
}

std::string boardMachineJson(Board b, const CardCondition& condition) {
    std::string list;
    // Names go between the quotes unescaped, so they must need no JSON escaping; no faults gives
    // an empty array.
    for (const auto& f : condition.faults) list += std::string(list.empty() ? "" : ", ") + "\"" + f + "\"";
    return std::string(R"({ "cards": [ { )") + board(b).card + ", \"locked\": " + (condition.locked ? "true" : "false") +
           ", \"faults\": [" + list + "] } ] }";
}

std::string expectedCardLine(const std::string& machineJson, const std::filesystem::path& dir, const PartWork& work) {
    sim::Machine machine(sim::parseMachine(machineJson, "machine.json", dir.string()));
    sim::SimCard& card = machine.card(0);
    std::string line = sim::format("card 0 command=0x%04x bar0=0x%08x rom=0x%08x erases=%u programmed=%llu",
                                   card.command(), card.rawRegister32(sim::cfg::kBar0),
                                   card.rawRegister32(sim::cfg::kExpansionRom), work.erases, work.programmed);
    // Without a host clock the field is left out altogether, not printed as zero.
    if (const auto clock = card.hostClock()) line += sim::format(" host_clock=0x%08x", *clock);
    return line;
}

std::string cardLineOf(const std::string& trace) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("card 0 ", 0) == 0) return line;
    // Cannot equal an expected line, which starts with "card 0 ", so a trace without one fails the
    // comparison.
    return "(no card line)";
}

}  // namespace vorlex::test

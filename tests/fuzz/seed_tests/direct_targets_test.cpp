// The direct ATI targets drive the program's own code: for each ROM and image of a table, the
// text the direct call prints is the part of the whole program's transcript it stands for,
// and what surrounds it there is the same for every case of a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ati_direct.h"
#include "ati_images.h"
#include "program_cases.h"
#include "program_run.h"
#include "rom_targets.h"

namespace vorlex::fuzz {
namespace {

using test::Bytes;
using test::MakerBlockSpec;
using test::RomSpec;

// Checks that direct calls into the program's ATI code print the same text as a run of the whole
// program on the same bytes. Each test feeds one ROM or image to both sides, and around() cuts the
// whole transcript at the direct text. The first case of a group then supplies the surroundings
// that the later cases must repeat: before and after the text for the ROM information commands,
// only before it for the image checks. For images, the table also says which ones must pass, and
// the text after a passing one must open with the interruption line.
struct Split {
    std::string before, after;
};

// The whole transcript around the direct text, which must occur in it once.
Split around(const std::string& whole, const std::string& direct, const std::string& name) {
    const auto at = whole.find(direct);
    EXPECT_NE(at, std::string::npos) << name << ": the direct text\n" << direct << "\nis not in\n" << whole;
    // EXPECT_NE does not end the function, and substr with npos as its start would throw, so a
    // miss returns two empty halves.
    if (at == std::string::npos) return {};
    // Searching from at + 1 also catches a second occurrence that overlaps the first. An empty
    // direct text fails here too, as it is found again at offset 1 of any transcript that is not
    // empty.
    EXPECT_EQ(whole.find(direct, at + 1), std::string::npos) << name;
    return {whole.substr(0, at), whole.substr(at + direct.size())};
}

// name2 is set whatever the level, so the level 17 case carries "SECOND" as well; only the level
// 22 case passes a third version character other than 0.
RomSpec makerRom(std::uint8_t level, char third) {
    RomSpec spec;
    spec.maker = MakerBlockSpec{};
    spec.maker->level = level;
    spec.maker->name = "CARDNAME";
    spec.maker->name2 = "SECOND";
    spec.maker->versionLetter = 'B';
    spec.maker->versionNumber = 7;
    spec.maker->versionThird = third;
    spec.partNumberText = "113-A1234-101";
    return spec;
}

// spec.maker stays as RomSpec sets it, so the device and the texts are all that tell these cases
// apart.
RomSpec fallbackRom(std::uint16_t device, std::vector<std::pair<std::uint32_t, std::string>> texts) {
    RomSpec spec;
    spec.device = device;
    spec.texts = std::move(texts);
    return spec;
}

TEST(DirectRomInfo, PrintsWhatTheWholeCommandPrintsForTheRom) {
    RomSpec partInSignOn;
    partInSignOn.signOn = "113-B2222-300 KQ-BOARD";
    RomSpec carriageReturn;
    carriageReturn.signOn = "\r\nSIGN ON";
    RomSpec shortRom;
    shortRom.lengthUnits = 3;
    const struct {
        const char* name;
        RomSpec spec;
    } cases[] = {
        {"maker block", makerRom(17, 0)},
        {"maker block, two names and a third version character", makerRom(22, 'c')},
        {"no maker block, 0x5046", fallbackRom(0x5046, {})},
        {"no maker block, 0x5159 4x16", fallbackRom(0x5159, {{0x180, "4x16"}})},
        {"no maker block, 0x5159 8x16 built for RX29KM", fallbackRom(0x5159, {{0x180, "8x16"}, {0x1A0, "$RX29KM"}})},
        {"no maker block, 0x5159 without a marker", fallbackRom(0x5159, {})},
        {"no maker block, 0x514C build name", fallbackRom(0x514C, {{0x190, "wuvoz3bk.tl7"}})},
        {"no maker block, 0x514C unknown build", fallbackRom(0x514C, {})},
        {"no maker block, other device", fallbackRom(0x1234, {})},
        {"part number and OEM text in the sign-on area", partInSignOn},
        {"sign-on after a line end", carriageReturn},
        {"three blocks long", shortRom},
    };
    const sim::MachineConfig machine = parseMachineText(atiParallelRomPath().machines[1]);  // a 128 KiB part
    clearScratchKeeping("quendrix.cfg", exampleConfigText());
    for (const char* command : {"-v", "-c"}) {
        // Reset for each command, because -v and -c need not share the same surroundings.
        std::optional<Split> first;
        for (const auto& c : cases) {
            const Bytes rom = test::buildRom(c.spec);
            const std::string name = std::string(command) + ", " + c.name;
            const ProgramOutcome whole = runProgramOn(withPartContents(machine, rom.data(), rom.size()), {command});
            const RomInfoResult direct = runRomInfoDirect(command[1] == 'c' ? 1 : 0, rom.data(), rom.size());
            // Ties the 1 passed for -c and the 0 passed for -v to the mode the direct call really
            // ran in; with the wrong mode the comparisons below would set two different commands
            // side by side.
            ASSERT_EQ(direct.checksum, command[1] == 'c');
            EXPECT_FALSE(direct.output.empty()) << name;
            const Split split = around(whole.output, direct.output, name);
            if (!first) first = split;
            EXPECT_EQ(split.before, first->before) << name;
            EXPECT_EQ(split.after, first->after) << name;
        }
    }
}

// Images for the card of the image checks: the card holds part number 113-A1234-100.
Bytes cardImage(std::uint16_t device, const char* partNumber, std::uint8_t cardNumber, bool sound = true) {
    // The image must come out at no less than 0x1000 bytes, because the case of a file that is too
    // short copies that many from its start.
    RomSpec spec;
    spec.lengthUnits = 0x10;
    spec.device = device;
    spec.maker = MakerBlockSpec{};
    spec.maker->name = "CARD";
    spec.maker->cardNumber = cardNumber;
    spec.partNumberText = partNumber;
    spec.fixChecksum = sound;
    return test::buildRom(spec);
}

TEST(DirectImageChecks, PrintTheWholeCommandsLinesUpToTheStopBeforeWriting) {
    const Bytes newer = cardImage(0x514C, "113-A1234-101", 1);
    // The end of the part number acts as the version: against the card's 100, 101 passes and 099
    // is stopped. Card number 2 is the one row where the two columns differ, stopped in general
    // but let through with -u.
    const struct {
        const char* name;
        Bytes image;
        bool passes;    // on the card with the maker block
        bool passesU;   // the same with -u, which waives the card number
    } cases[] = {
        {"a newer image of the card", newer, true, true},
        {"the same image in the second slot of a container", test::buildContainer({std::nullopt, newer}), true, true},
        {"another card number", cardImage(0x514C, "113-A1234-101", 2), false, true},
        {"another device", cardImage(0x5157, "113-A1234-101", 1), false, false},
        {"another board", cardImage(0x514C, "113-B9999-101", 1), false, false},
        {"an older version", cardImage(0x514C, "113-A1234-099", 1), false, false},
        {"no BIOS image", Bytes(0x100, 0x41), false, false},
        {"a file shorter than its image", Bytes(newer.begin(), newer.begin() + 0x1000), false, false},
    };
    // Two ends, six choosers and eight images give 96 pairs of a direct call and a whole run.
    for (const ChecksEnd end : {ChecksEnd::AfterImage, ChecksEnd::BeforeWriting})
    for (std::uint8_t chooser = 0; chooser < 6; ++chooser) {
        const ImageChecksCard& card = imageChecksCard(chooser);
        const sim::MachineConfig machine = [&] {
            const Bytes rom = buildFixture(card.cardFixture, "card.rom");
            return withPartContents(parseMachineText(card.machineJson), rom.data(), rom.size());
        }();
        // Starts anew for each end and chooser, since the card and the command may change with
        // them. Only the text before is held constant, as what follows depends on whether the
        // image passes.
        std::optional<std::string> before;
        for (const auto& c : cases) {
            // Has to come before the whole run, which takes its command line from direct.args so
            // that both sides carry out the same command.
            const ImageChecksResult direct = runImageChecksDirect(chooser, c.image.data(), c.image.size(), end);
            const std::string name = direct.args[0] + " on card " + std::to_string(chooser % 2) + ", " + c.name +
                                     (end == ChecksEnd::AfterImage ? ", image checks" : ", up to the write");
            // The direct call must leave the card as it found it whatever the verdict, so this is
            // checked for stopped images too.
            EXPECT_TRUE(direct.cardRestored && direct.nothingWritten && direct.windowsReleased) << name;
            // The card without a maker block takes every card number.
            if (chooser % 2 == 0) {
                // An empty status means the checks let the image through. For card number 2, -u
                // must therefore leave it empty, while any other command must set it.
                EXPECT_EQ(!direct.status.has_value(), direct.args[0] == "-u" ? c.passesU : c.passes) << name << "\n" << direct.output;
            }
            // Clearing comes first, as it keeps only quendrix.cfg and would remove a new.rom
            // written earlier.
            clearScratchKeeping("quendrix.cfg", exampleConfigText());
            writeScratchFile("new.rom", c.image);
            RunOptions options;
            options.keys = "y1";
            options.stopBeforeWriting = true;
            const ProgramOutcome whole = runProgramOn(machine, direct.args, options);
            const Split split = around(whole.output, direct.output, name);
            if (!before) before = split.before;
            EXPECT_EQ(split.before, *before) << name;
            // The search from position 0 is a prefix test: nothing may be printed between the
            // direct text and the interruption. This holds for AfterImage as well, so the steps
            // between the two ends must add no output for a passing image. The text after a
            // stopped image is not compared.
            if (!direct.status) {
                EXPECT_EQ(split.after.rfind("Interrupted: stopped before the flash ROM was erased or written", 0), 0u)
                    << name << "\n" << whole.output;
            }
        }
    }
}

}  // namespace
}  // namespace vorlex::fuzz

// The way back (--read, --verify) on the simulated machine, in-process: the card it works on
// is the one the listing marks with "*", whatever the machine; a card a kernel driver holds is
// refused untouched; the HDCP kilobyte lies where the program commands leave it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/device_list.h"
#include "program_images.h"
#include "recovery/backup_name.h"
#include "recovery/card_choice.h"
#include "recovery/protected_kilobyte.h"
#include "recovery/recovery.h"
#include "sim_harness.h"
#include "snapshot/snapshot_parts.h"
#include "snapshot/snapshot_platform.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::SimHarness;

constexpr int kHeaderBytes = 256;
constexpr std::uint32_t kImageSize = 0x10000;

const fs::path kExampleConfig = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/configs/example.cfg";

// The machine's functions as --list surveys them: every header, read without a bus cycle.
std::vector<SurveyedFunction> survey(sim::Machine& machine) {
    std::vector<SurveyedFunction> functions;
    for (int bus = 0; bus < 256; ++bus)
        for (int slot = 0; slot < 32; ++slot) {
            const sim::PciFunction* f = machine.function(static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(slot << 3));
            if (f == nullptr) continue;
            SurveyedFunction s;
            s.bus = static_cast<std::uint8_t>(bus);
            s.device = static_cast<std::uint8_t>(slot);
            for (int reg = 0; reg < kHeaderBytes; reg += 4) {
                const std::uint32_t value = f->configRead(static_cast<std::uint8_t>(reg), 4);
                for (int i = 0; i < 4; ++i) s.config.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
            functions.push_back(std::move(s));
        }
    return functions;
}

// The address on the listing's "*" row, or "none".
std::string markedInListing(const std::string& listing) {
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("* 0000:", 0) == 0) return line.substr(2, 12);
    return "none";
}

struct ChoiceCase {
    const char* name;
    const char* machine;
    bool config;         // the example quendrix.cfg in the current directory
    const char* chosen;  // the address both pick, or "none"
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.name; }

const ChoiceCase kChoices[] = {
    {"ati_card", R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0 } ] })", true, "0000:01:00.0"},
    {"ati_without_configuration", R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0 } ] })",
     false, "none"},
    // The ATI path takes the first adapter its configuration covers, not the first card.
    {"ati_first_covered",
     R"({ "cards": [ { "vendor": "ati", "device": "0x1234", "bus": 1, "slot": 0 },
                     { "vendor": "ati", "device": "0x5159", "bus": 3, "slot": 2, "boot": false } ] })",
     true, "0000:03:02.0"},
    // Vendor detection takes the last display controller with a capability list.
    {"nvidia_after_an_ati_card_without_capabilities",
     R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "link": "none" },
                     { "vendor": "nvidia", "device": "0x0322", "bus": 2, "slot": 0, "boot": false } ] })",
     true, "0000:02:00.0"},
    {"ati_after_an_nvidia_card",
     R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0 },
                     { "vendor": "ati", "device": "0x5159", "bus": 2, "slot": 0, "boot": false } ] })",
     true, "0000:02:00.0"},
    {"two_nvidia_cards_first",
     R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0 },
                     { "vendor": "nvidia", "device": "0x0322", "bus": 4, "slot": 0, "boot": false } ] })",
     false, "0000:01:00.0"},
    {"another_makers_card_last", R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0 },
                     { "vendor": "0x5333", "device": "0x8a22", "bus": 2, "slot": 0, "boot": false } ] })",
     true, "none"},
};

class CardChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CardChoice, IsTheCardTheListingMarks) {
    const ChoiceCase& c = GetParam();
    ScratchDir dir;
    if (c.config) fs::copy_file(kExampleConfig, dir.path() / "quendrix.cfg");
    SimHarness sim(c.machine);
    const std::string listing = listDisplayControllers(survey(sim.machine()), ProgramSetup{});
    EXPECT_EQ(markedInListing(listing), c.chosen) << listing;
    vorlex::Run run(sim.platform());
    ::testing::internal::CaptureStderr();
    const std::optional<CardAddress> card = chooseCard(run, std::nullopt);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(card ? cardAddressText(*card) : "none", c.chosen);
    EXPECT_EQ(err.empty(), card.has_value()) << err;
    // A card named is taken as named, whatever the program would choose.
    EXPECT_EQ(chooseCard(run, CardAddress{0x07, 0x03}), (CardAddress{0x07, 0x03}));
}

INSTANTIATE_TEST_SUITE_P(Machines, CardChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& param) { return std::string(param.param.name); });

// The simulator's Platform with a kernel driver bound to the card at bus 1, slot 0, counting
// what would touch a card: a window mapped, a configuration register written.
class DriverBound : public SnapshotPlatform {
public:
    explicit DriverBound(Platform& machine) : SnapshotPlatform(machine) {}
    std::string boundDriver(std::uint8_t bus, std::uint8_t devfn) override { return bus == 1 && devfn == 0 ? "radeon" : ""; }
    Window* mapPhysical(std::uint32_t physical, std::uint32_t size) override {
        ++mapped;
        return SnapshotPlatform::mapPhysical(physical, size);
    }
    std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) override {
        ++configWrites;
        return SnapshotPlatform::pciWriteConfig(bus, devfn, reg, width, value);
    }
    int mapped = 0;
    int configWrites = 0;
};

TEST(WayBack, CardHeldByADriverIsRefusedUntouched) {
    ScratchDir dir;
    dir.write("card.rom", test::programmableBios(kImageSize, test::kOldPattern));
    dir.write("backup.rom", test::programmableBios(kImageSize, test::kOldPattern));
    SimHarness sim(R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "flash": "SST39VF512",
                                     "rom": "card.rom" } ] })");
    DriverBound platform(sim.platform());
    const std::string line =
        "vorlex: the card at 0000:01:00.0 (1002:5157) is held by the kernel driver \"radeon\", so it was not touched "
        "and its flash part was not read: stop what uses the card, unbind the driver (echo 0000:01:00.0 > "
        "/sys/bus/pci/drivers/radeon/unbind) and run the command again\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readCard(platform, {"out.rom", "01:00", {}}), kReadRefused);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(verifyCard(platform, {"backup.rom", "0000:01:00.0", {}}), kVerifyNotCompared);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    EXPECT_FALSE(dir.exists("out.rom"));
    EXPECT_EQ(sim.output(), "");
    // Only configuration space was read: no window mapped, no register written.
    EXPECT_EQ(platform.mapped, 0);
    EXPECT_EQ(platform.configWrites, 0);
}

// Contents that show a byte read from the wrong place.
test::Bytes patterned(std::uint32_t size) {
    test::Bytes data(size);
    for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    return data;
}

// A card with the part: --read gives exactly its contents, 0600, and --verify finds the file
// identical; the part is left as it was.
void readAndVerify(const std::string& machine, std::uint32_t size, const std::string& what) {
    ScratchDir dir;
    const test::Bytes contents = patterned(size);
    dir.write("card.rom", contents);
    SimHarness sim(machine);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readCard(sim.platform(), {"out.rom", "01:00", {}}), kReadDone) << what;
    EXPECT_EQ(verifyCard(sim.platform(), {"out.rom", "01:00", {}}), kVerifyIdentical) << what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << what;
    EXPECT_TRUE(test::readFile(dir.path() / "out.rom") == contents) << what;
    EXPECT_EQ(fs::status(dir.path() / "out.rom").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << what;
    EXPECT_EQ(*sim.machine().card(0).partContents(), contents) << what;
}

// Every NVIDIA part, so every erase and program class of the NVIDIA path, and every ATI
// serial part on the strap its board comes with.
TEST(WayBack, EveryPartOfTheCatalogueIsReadWholeAndVerified) {
    for (const NvPartRow& row : nvParts())
        readAndVerify(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0, "flash": ")" +
                          std::string(row.part.name) + R"(", "rom": "card.rom" } ] })",
                      row.part.size, "NVIDIA " + std::string(row.part.name));
    for (const AtiSerialRow& row : atiSerialParts()) {
        const std::string strap = row.strap == kAnyStrap ? "" : R"(, "strap": )" + std::to_string(row.strap);
        readAndVerify(R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": ")" +
                          std::string(row.part.name) + R"(", "rom": "card.rom")" + strap + " } ] }",
                      row.part.size, "ATI serial " + std::string(row.part.name));
    }
    for (const AtiParallelRow& row : atiParallelParts())
        readAndVerify(R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": ")" +
                          std::string(row.part.name) + R"(", "rom": "card.rom" } ] })",
                      row.part.size, "ATI parallel " + std::string(row.part.name));
}

struct KilobyteCase {
    std::uint16_t vendor;
    std::uint16_t device;
    bool serial;
    std::uint32_t size;
    std::optional<ByteRange> kilobyte;
};

TEST(WayBack, TheHdcpKilobyteLiesWhereTheProgramCommandsKeepIt) {
    const KilobyteCase cases[] = {
        {0x1002, 0x5157, false, 0x10000, ByteRange{0xFC00, 0xFFFF}},
        {0x1002, 0x5157, false, 0x20000, ByteRange{0xFC00, 0xFFFF}},  // below the image's 64 KiB
        {0x1002, 0x4C57, true, 0x20000, ByteRange{0x1FC00, 0x1FFFF}},  // the serial part's top
        {0x1002, 0x4C57, true, 0x10000, ByteRange{0xFC00, 0xFFFF}},
        {0x1002, 0x5159, false, 0x10000, std::nullopt},
        {0x1002, 0x5159, true, 0x20000, std::nullopt},
        {0x10DE, 0x5157, false, 0x10000, std::nullopt},  // the chip type is ATI's
    };
    for (const KilobyteCase& c : cases)
        EXPECT_EQ(protectedKilobyte(c.vendor, c.device, c.serial, c.size), c.kilobyte)
            << std::hex << c.vendor << ":" << c.device << (c.serial ? " serial " : " parallel ") << c.size;
}

}  // namespace
}  // namespace vorlex

// The backup writer's names, with and without the "-N" it adds and a directory before them,
// name their card; anything short of the whole form names none, so --restore takes it.
TEST(WayBack, ABackupNameNamesItsCard) {
    using vorlex::NamedCard;
    const struct {
        const char* path;
        std::optional<NamedCard> card;
    } cases[] = {
        {"01-00-10025157-20261224T171600Z.rom", NamedCard{{0x01, 0x00}, 0x1002, 0x5157}},
        {"/var/lib/vorlex/backups/0a-1f-10de0171-20270103T030000Z-12.rom", NamedCard{{0x0A, 0x1F}, 0x10DE, 0x0171}},
        {"backups/02-03-10024C57-20261224T171600Z.rom", NamedCard{{0x02, 0x03}, 0x1002, 0x4C57}},
        {"01-20-10025157-20261224T171600Z.rom", std::nullopt},  // slot 0x20 is past the bus's 32
        {"01-00-10025157-20261224T171600Z.rom.bak", std::nullopt},
        {"01-00-10025157-20261224T171600Z-.rom", std::nullopt},
        {"01-00-1002515-20261224T171600Z.rom", std::nullopt},
        {"01-00-10025157-20261224T1716Z.rom", std::nullopt},
        {"01-00-10025157-20261224T171600Z.rom/", std::nullopt},
        {"saved.rom", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vorlex::backupNamedCard(c.path), c.card) << c.path;
}

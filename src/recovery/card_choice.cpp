#include "recovery/card_choice.h"

#include <vector>

#include "app/device_list.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"
#include "platform/pcilib.h"

namespace vorlex {
namespace {

constexpr int kBuses = 256;
constexpr int kSlotsPerBus = 32;
constexpr int kDevfnPerSlot = 8;  // function 0 of each slot: the only one the program looks at
constexpr int kHeaderBytes = 256;
constexpr int kDwordBytes = 4;
constexpr std::uint16_t kNoFunction = 0xFFFF;

// Function 0 of every slot with its whole configuration header, as --list surveys the machine.
std::vector<SurveyedFunction> surveyConfigurationSpace(Run& run) {
    std::vector<SurveyedFunction> functions;
    for (int bus = 0; bus < kBuses; ++bus) {
        for (int slot = 0; slot < kSlotsPerBus; ++slot) {
            const auto b = static_cast<std::uint8_t>(bus);
            const auto devfn = static_cast<std::uint8_t>(slot * kDevfnPerSlot);
            const std::uint16_t vendor = PCI_rw(run, b, devfn, kRegVendorId);
            if (vendor == kNoFunction || vendor == 0) continue;
            SurveyedFunction f;
            f.bus = b;
            f.device = static_cast<std::uint8_t>(slot);
            for (int reg = 0; reg < kHeaderBytes; reg += kDwordBytes) {
                const std::uint32_t value = PCI_rd(run, b, devfn, static_cast<std::uint8_t>(reg));
                for (int i = 0; i < kDwordBytes; ++i) f.config.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
            functions.push_back(std::move(f));
        }
    }
    return functions;
}

}  // namespace

bool readNamedCard(Run& run, const std::optional<std::string>& given, std::optional<CardAddress>& named) {
    named.reset();
    if (!given) return true;
    named = parseCardAddress(*given);
    if (named) return true;
    ceprintf(run, "vorlex: %s\n", cardAddressUsage(*given).c_str());
    return false;
}

std::optional<CardAddress> chooseCard(Run& run, const std::optional<CardAddress>& named) {
    if (named) return named;
    const std::optional<SurveyedFunction> card = cardTheProgramWouldUse(surveyConfigurationSpace(run), run.setup);
    if (!card) {
        ceprintf(run, "vorlex: the program would work on no card of this machine (--list shows the display "
                      "controllers and why), so none was read; name the card with --card BUS:SLOT\n");
        return std::nullopt;
    }
    return CardAddress{card->bus, card->device};
}

}  // namespace vorlex

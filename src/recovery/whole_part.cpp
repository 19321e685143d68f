#include "recovery/whole_part.h"

#include <cstdio>

#include "ati/adapter.h"
#include "platform/console.h"
#include "platform/pci_config_space.h"
#include "recovery/protected_kilobyte.h"
#include "snapshot/snapshot.h"

namespace vorlex {
namespace {

constexpr int kClassShift = 16;  // the base class in the top byte of the class code

// "0000:01:00.0 (1002:5157)"
std::string placeAndIds(const CardAddress& address, std::uint16_t vendor, std::uint16_t device) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, device);
    return cardAddressText(address) + " (" + ids + ")";
}

std::string cardText(const CardAddress& address, std::uint16_t vendor, std::uint16_t device) {
    return "the card at " + placeAndIds(address, vendor, device);
}

bool isProgramCard(const CardSnapshot& card) {
    return card.classCode >> kClassShift == kBaseClassDisplay &&
           (card.vendor == kVendorAti || card.vendor == kVendorNvidia);
}

// Why the snapshot of the card holds no whole part, said with what to do; false when it holds one.
bool refusedPart(Run& run, const CardAddress& address, const CardSnapshot& card) {
    const std::string name = cardText(address, card.vendor, card.device);
    if (!isProgramCard(card)) {
        ceprintf(run, "vorlex: the function at %s is no ATI or NVIDIA display controller, so the program has no "
                      "flash part to read there; --list shows the cards and their addresses\n",
                 placeAndIds(address, card.vendor, card.device).c_str());
        return true;
    }
    if (!card.heldBy.empty()) {
        ceprintf(run,
                 "vorlex: %s is held by the kernel driver \"%s\", so it was not touched and its flash part was not "
                 "read: stop what uses the card, unbind the driver (echo %s > /sys/bus/pci/drivers/%s/unbind) and "
                 "run the command again\n",
                 name.c_str(), card.heldBy.c_str(), cardAddressText(address).c_str(), card.heldBy.c_str());
        return true;
    }
    if (!card.unopened.empty()) {
        ceprintf(run, "vorlex: %s: %s, so its flash part could not be read\n", name.c_str(), card.unopened.c_str());
        return true;
    }
    if (card.flashAnswer == "none") {
        ceprintf(run,
                 "vorlex: %s: its flash part does not answer its identification, so its size is not known and it "
                 "cannot be read whole; -s FILE saves the BIOS image its ROM window shows\n",
                 name.c_str());
        return true;
    }
    if (!card.flashAnswer.empty()) {
        ceprintf(run,
                 "vorlex: %s: its flash part answers %s, which is no part vorlex can read whole, so it was not "
                 "read; -s FILE saves the BIOS image as far as its own length\n",
                 name.c_str(), card.flashAnswer.c_str());
        return true;
    }
    if (card.flash.empty() || card.contents.empty()) {
        ceprintf(run, "vorlex: %s: its flash part could not be read whole\n", name.c_str());
        return true;
    }
    return false;
}

}  // namespace

std::string cardText(const WholePart& part) { return cardText(part.address, part.vendor, part.device); }

std::optional<WholePart> readWholePart(Run& run, const CardAddress& address) {
    const std::optional<CardSnapshot> card = takeCardSnapshot(run.platform, address.bus, address.slot);
    if (!card) {
        ceprintf(run, "vorlex: there is no PCI function at %s; --list shows the cards and their addresses\n",
                 cardAddressText(address).c_str());
        return std::nullopt;
    }
    if (refusedPart(run, address, *card)) return std::nullopt;
    WholePart part;
    part.address = address;
    part.vendor = card->vendor;
    part.device = card->device;
    part.partName = card->flash;
    part.bytes = card->contents;
    // The snapshot took the serial path where the strap names a serial part.
    const bool serial = card->strap && !strapIsParallel(static_cast<unsigned>(*card->strap));
    part.protectedKilobyte =
        protectedKilobyte(part.vendor, part.device, serial, static_cast<std::uint32_t>(part.bytes.size()));
    return part;
}

}  // namespace vorlex

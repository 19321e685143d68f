#include "recovery/card_address.h"

#include <cctype>
#include <cstdio>

namespace vorlex {
namespace {

constexpr unsigned kSlotsPerBus = 32;
constexpr std::size_t kBusSlotLength = 5;        // "01:00"
constexpr std::size_t kWholeAddressLength = 12;  // "0000:01:00.0"
constexpr const char* kDomainAndFunctionLead = "0000:";
constexpr const char* kFunctionZero = ".0";

bool hexDigits(const std::string& text, std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

unsigned hexValue(const std::string& text, std::size_t at, std::size_t count) {
    return static_cast<unsigned>(std::stoul(text.substr(at, count), nullptr, 16));
}

// "BB:SS" at the start of text.
std::optional<CardAddress> busAndSlot(const std::string& text) {
    if (text.size() != kBusSlotLength || text[2] != ':' || !hexDigits(text, 0, 2) || !hexDigits(text, 3, 2))
        return std::nullopt;
    const unsigned slot = hexValue(text, 3, 2);
    if (slot >= kSlotsPerBus) return std::nullopt;
    return CardAddress{static_cast<std::uint8_t>(hexValue(text, 0, 2)), static_cast<std::uint8_t>(slot)};
}

}  // namespace

std::string cardAddressText(const CardAddress& card) {
    char text[16];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.0", card.bus, card.slot);
    return text;
}

std::optional<CardAddress> parseCardAddress(const std::string& text) {
    if (text.size() == kBusSlotLength) return busAndSlot(text);
    const std::string lead = kDomainAndFunctionLead;
    const std::string tail = kFunctionZero;
    if (text.size() != kWholeAddressLength || text.compare(0, lead.size(), lead) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    return busAndSlot(text.substr(lead.size(), kBusSlotLength));
}

std::string cardAddressUsage(const std::string& text) {
    return "--card \"" + text +
           "\" is no card address: give the card's bus and slot in hexadecimal as --list shows its address, "
           "\"01:00\" or \"0000:01:00.0\" (the program works on domain 0000, function 0)";
}

}  // namespace vorlex

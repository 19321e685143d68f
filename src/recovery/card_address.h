// A card's place on the PCI bus, written as vorlex --list writes it: domain, bus, slot and
// function in hexadecimal ("0000:01:00.0"). The program works on function 0 of domain 0 alone,
// so a card is its bus and slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorlex {

struct CardAddress {
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    bool operator==(const CardAddress&) const = default;
};

// "0000:01:00.0", as --list prints the card's address.
std::string cardAddressText(const CardAddress& card);

// --card: the bus and slot as --list prints them, two hexadecimal digits each ("01:00"), or
// the whole address as --list prints it ("0000:01:00.0"). Nothing for any other text, and for
// an address of another domain or function or a slot past the bus's 32.
std::optional<CardAddress> parseCardAddress(const std::string& text);

// The line on standard error (without "vorlex: ") for a --card text that is no card address.
std::string cardAddressUsage(const std::string& text);

}  // namespace vorlex

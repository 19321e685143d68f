// --card takes a card's address in the form --list prints it: the bus and slot, or the whole
// domain:bus:slot.function, in hexadecimal, and nothing else.
#include "recovery/card_address.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlex {
namespace {

struct AddressCase {
    const char* text;
    bool taken;
    CardAddress card;
};

const AddressCase kCases[] = {
    {"01:00", true, {0x01, 0x00}},
    {"0000:01:00.0", true, {0x01, 0x00}},
    {"0a:1f", true, {0x0A, 0x1F}},
    {"0A:1F", true, {0x0A, 0x1F}},
    {"ff:00", true, {0xFF, 0x00}},
    {"0000:10:0b.0", true, {0x10, 0x0B}},
    // Hexadecimal as --list prints it: "10" is bus 16.
    {"10:00", true, {0x10, 0x00}},
    {"1:0", false, {}},
    {"001:00", false, {}},
    {"01:0", false, {}},
    {"01-00", false, {}},
    {"01:20", false, {}},         // slot 32: no such slot
    {"0001:01:00.0", false, {}},  // another domain
    {"0000:01:00.1", false, {}},  // another function
    {"0000:01:00", false, {}},
    {"01:00.0", false, {}},
    {" 01:00", false, {}},
    {"0x1:00", false, {}},
    {"g1:00", false, {}},
    {"", false, {}},
};

TEST(CardAddress, TakesExactlyTheFormsTheListingPrints) {
    for (const AddressCase& c : kCases) {
        const std::optional<CardAddress> parsed = parseCardAddress(c.text);
        EXPECT_EQ(parsed.has_value(), c.taken) << '"' << c.text << '"';
        if (parsed && c.taken) {
            EXPECT_EQ(*parsed, c.card) << c.text;
            // What the messages print is the listing's form again, and reads back the same.
            EXPECT_EQ(parseCardAddress(cardAddressText(*parsed)), parsed) << c.text;
        }
    }
}

TEST(CardAddress, IsWrittenAsTheListingWritesIt) {
    EXPECT_EQ(cardAddressText({0x01, 0x00}), "0000:01:00.0");
    EXPECT_EQ(cardAddressText({0xAB, 0x1F}), "0000:ab:1f.0");
}

}  // namespace
}  // namespace vorlex

// The card a backup's file name names. The backup before an erase is called
// <bus>-<slot>-<vendor id><device id>-<UTC yyyymmddThhmmssZ>.rom in hexadecimal, with "-N"
// before ".rom" where the name was taken; such a name says which card the part came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recovery/card_address.h"

namespace vorlex {

struct NamedCard {
    CardAddress address;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    bool operator==(const NamedCard&) const = default;
};

// The card the last component of path names when it has the backup form; nothing otherwise.
std::optional<NamedCard> backupNamedCard(const std::string& path);

}  // namespace vorlex

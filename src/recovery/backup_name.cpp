#include "recovery/backup_name.h"

#include <regex>

namespace vorlex {
namespace {

constexpr int kHexBase = 16;
constexpr std::uint8_t kSlotsPerBus = 32;

}  // namespace

std::optional<NamedCard> backupNamedCard(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // bus, slot, vendor, device, then the time and the optional "-N" the backup writer adds.
    static const std::regex form("([0-9a-f]{2})-([0-9a-f]{2})-([0-9a-f]{4})([0-9a-f]{4})-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?\\.rom",
                                 std::regex::icase);
    std::smatch m;
    if (!std::regex_match(name, m, form)) return std::nullopt;
    const auto hex = [&m](int i) { return std::stoul(m[i].str(), nullptr, kHexBase); };
    NamedCard card;
    card.address.bus = static_cast<std::uint8_t>(hex(1));
    const unsigned long slot = hex(2);
    if (slot >= kSlotsPerBus) return std::nullopt;  // no card's slot: not a name the writer gives
    card.address.slot = static_cast<std::uint8_t>(slot);
    card.vendor = static_cast<std::uint16_t>(hex(3));
    card.device = static_cast<std::uint16_t>(hex(4));
    return card;
}

}  // namespace vorlex

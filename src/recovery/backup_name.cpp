#include "recovery/backup_name.h"

#include <cctype>
#include <string_view>

namespace vorlex {
namespace {

constexpr std::uint8_t kSlotsPerBus = 32;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr std::size_t kDateDigits = 8;  // yyyymmdd
constexpr std::size_t kTimeDigits = 6;  // hhmmss

// Reads a name left to right; every step takes its part of the name or fails.
class NameReader {
public:
    explicit NameReader(std::string_view text) : rest_(text) {}

    // Exactly count hexadecimal digits (either case), as a number.
    bool hex(std::size_t count, unsigned long& value) {
        if (rest_.size() < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int digit = hexDigit(rest_[i]);
            if (digit < 0) return false;
            value = value * kHexBase + static_cast<unsigned long>(digit);
        }
        rest_.remove_prefix(count);
        return true;
    }
    // Exactly count decimal digits.
    bool digits(std::size_t count) {
        if (rest_.size() < count) return false;
        for (std::size_t i = 0; i < count; ++i)
            if (std::isdigit(static_cast<unsigned char>(rest_[i])) == 0) return false;
        rest_.remove_prefix(count);
        return true;
    }
    // One or more decimal digits.
    bool someDigits() {
        std::size_t n = 0;
        while (n < rest_.size() && std::isdigit(static_cast<unsigned char>(rest_[n])) != 0) ++n;
        rest_.remove_prefix(n);
        return n > 0;
    }
    // The literal text, letters in either case.
    bool literal(std::string_view text) {
        if (rest_.size() < text.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(rest_[i])) != std::tolower(static_cast<unsigned char>(text[i])))
                return false;
        rest_.remove_prefix(text.size());
        return true;
    }
    // The rest of the name is text, letters in either case.
    bool isRest(std::string_view text) const {
        NameReader copy(rest_);
        return copy.literal(text) && copy.ended();
    }
    bool ended() const { return rest_.empty(); }

private:
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        const int lower = std::tolower(static_cast<unsigned char>(c));
        if (lower >= 'a' && lower <= 'f') return lower - 'a' + kDecimalBase;
        return -1;
    }
    std::string_view rest_;
};

}  // namespace

std::optional<NamedCard> backupNamedCard(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    NameReader name(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
    // bus, slot, vendor, device, then the time and the optional "-N" the backup writer adds.
    unsigned long bus = 0, slot = 0, vendor = 0, device = 0;
    if (!(name.hex(2, bus) && name.literal("-") && name.hex(2, slot) && name.literal("-") && name.hex(4, vendor) &&
          name.hex(4, device) && name.literal("-") && name.digits(kDateDigits) && name.literal("T") &&
          name.digits(kTimeDigits) && name.literal("Z")))
        return std::nullopt;
    if (!name.isRest(".rom") && !(name.literal("-") && name.someDigits() && name.isRest(".rom"))) return std::nullopt;
    if (slot >= kSlotsPerBus) return std::nullopt;  // no card's slot: not a name the writer gives
    NamedCard card;
    card.address.bus = static_cast<std::uint8_t>(bus);
    card.address.slot = static_cast<std::uint8_t>(slot);
    card.vendor = static_cast<std::uint16_t>(vendor);
    card.device = static_cast<std::uint16_t>(device);
    return card;
}

}  // namespace vorlex

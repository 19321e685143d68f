// The machine file of a snapshot, as JSON text in the form vorlex-sim reads: one key a
// line, numbers that are register values in hexadecimal text.
#include <cstdio>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kClassVga = 0x030000;
constexpr std::uint32_t kClassDisplay = 0x038000;

// The quotes are part of the result, as JSON has no hexadecimal numbers. digits is a minimum,
// padded with zeros: 0x5 with 4 digits gives "0x0005". The longest value takes 12 characters and
// the terminator, which fits the buffer.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%0*x\"", digits, value);
    return text;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The two known vendors are written by name and any other as a number, so no vendor is lost.
std::string vendorText(std::uint16_t vendor) {
    if (vendor == kVendorAti) return "\"ati\"";
    if (vendor == kVendorNvidia) return "\"nvidia\"";
    return hex(vendor, 4);
}

// Compares the whole 24-bit class, so a display class with another programming interface is
// written as a number.
std::string classText(std::uint32_t classCode) {
    if (classCode == kClassVga) return "\"vga\"";
    if (classCode == kClassDisplay) return "\"display\"";
    return hex(classCode, 6);
}

// The key-value pairs of one object, written one a line.
class Object {
public:
    // Only the key is quoted here; value must already be JSON text, such as the result of quoted
    // or hex, or a bare number.
    void add(const std::string& key, const std::string& value) { pairs_.push_back(quoted(key) + ": " + value); }
    // indent is that of the closing brace, and the pairs stand two spaces deeper. The opening
    // brace gets none, because the caller has already placed it on its line. The last pair has no
    // comma, which JSON would not allow.
    std::string text(const std::string& indent) const {
        std::string out = "{\n";
        for (std::size_t i = 0; i < pairs_.size(); ++i)
            out += indent + "  " + pairs_[i] + (i + 1 < pairs_.size() ? ",\n" : "\n");
        return out + indent + "}";
    }

private:
    std::vector<std::string> pairs_;
};

// Optional facts are left out when the snapshot has none, rather than written as empty or zero, so
// a strap of 0 that was read stays distinct from one not found.
std::string cardText(const CardSnapshot& card, const std::string& romFile) {
    Object o;
    o.add("vendor", vendorText(card.vendor));
    o.add("device", hex(card.device, 4));
    o.add("revision", hex(card.revision, 2));
    o.add("bus", std::to_string(card.bus));
    o.add("slot", std::to_string(card.slot));
    o.add("class", classText(card.classCode));
    o.add("link", quoted(card.link));
    o.add("boot", card.boot ? "true" : "false");
    // The text starts as the brace alone, so a size of 1 marks the first entry, which gets a space
    // instead of a comma. BARs 0 and 2 give { "0": "0xe0000000", "2": "0xe8000000" } for those
    // addresses, and no BARs give {}.
    std::string bars = "{";
    for (const auto& [index, address] : card.bars)
        bars += std::string(bars.size() > 1 ? ", " : " ") + quoted(std::to_string(index)) + ": " + hex(address, 8);
    o.add("bars", bars + (card.bars.empty() ? "}" : " }"));
    o.add("rom_bar", card.romAssigned ? "\"assigned\"" : "\"unassigned\"");
    if (card.romAssigned) o.add("rom_base", hex(card.romBase, 8));
    if (!card.heldBy.empty()) o.add("held_by", quoted(card.heldBy));
    if (!card.flashAnswer.empty()) o.add("flash_answer", quoted(card.flashAnswer));
    if (!card.flash.empty()) o.add("flash", quoted(card.flash));
    // Without a part the file holds what the ROM window showed: named all the same, so the
    // file is there for the part once it is known.
    if (!romFile.empty()) o.add("rom", quoted(romFile));
    if (card.strap) o.add("strap", std::to_string(*card.strap));
    if (card.privateId) o.add("private_id", std::to_string(*card.privateId));
    if (!card.wiring.empty()) o.add("wiring", quoted(card.wiring));
    if (card.hostClock) o.add("host_clock", hex(*card.hostClock, 8));
    // Matches the four spaces machineFileText puts before each card.
    return o.text("    ");
}

std::string deviceText(const DeviceSnapshot& device) {
    return "{ \"bus\": " + std::to_string(device.bus) + ", \"slot\": " + std::to_string(device.slot) +
           ", \"vendor\": " + hex(device.vendor, 4) + ", \"device\": " + hex(device.device, 4) +
           ", \"class\": " + hex(device.classCode, 6) + " }";
}

}  // namespace

std::string machineFileText(const MachineSnapshot& snapshot, const std::vector<std::string>& romFiles) {
    std::string out = "{\n  \"cards\": [";
    for (std::size_t i = 0; i < snapshot.cards.size(); ++i) {
        // A list shorter than the cards is allowed: the cards beyond its end get no ROM file.
        const std::string rom = i < romFiles.size() ? romFiles[i] : "";
        out += std::string(i == 0 ? "\n" : ",\n") + "    " + cardText(snapshot.cards[i], rom);
    }
    // An empty list closes on the same line as its bracket, giving "cards": [], and the comma
    // stays because "devices" always follows.
    out += snapshot.cards.empty() ? "],\n" : "\n  ],\n";
    out += "  \"devices\": [";
    for (std::size_t i = 0; i < snapshot.devices.size(); ++i)
        out += std::string(i == 0 ? "\n" : ",\n") + "    " + deviceText(snapshot.devices[i]);
    out += snapshot.devices.empty() ? "]\n" : "\n  ]\n";
    return out + "}\n";
}

}  // namespace vorlex

/*
 * Reads what sysfs tells about a PCI function: its resource table and the driver bound to it.
 * Every path is built from root_ and the name sysfsName gives, and files are read afresh on each
 * call. Parsing is strict, so a malformed table yields nothing instead of a partial one.
 */
#include "platform/linux/sysfs_tree.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorlex::linuxhw {
namespace {

// The kernel's IORESOURCE_IO and IORESOURCE_MEM flag bits.
constexpr std::uint64_t kIoResourceIo = 0x00000100;
constexpr std::uint64_t kIoResourceMem = 0x00000200;

constexpr std::size_t kMaxLinkLength = 4096;

// Needs the 0x prefix and at least one digit. value may hold a partial result when this returns
// false.
bool parseHex(std::string_view word, std::uint64_t& value) {
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
    value = 0;
    for (std::size_t i = 2; i < word.size(); ++i) {
        const char c = word[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // More than 16 hex digits does not fit a 64-bit address.
        if (i - 2 >= 16) return false;
        value = value << 4 | digit;
    }
    return true;
}

}  // namespace

// Bus 3, device 0, function 1 becomes 0000:03:00.1; the domain is always written as 0000.
std::string sysfsName(const PciFunctionAddress& address) {
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", address.bus, address.device,
                  address.function);
    return name;
}

bool Resource::isIo() const { return assigned() && (flags & kIoResourceIo) != 0; }
bool Resource::isMemory() const { return assigned() && (flags & kIoResourceMem) != 0; }

// An entry's position in the table is its resource index, so all-zero entries are kept and one bad
// line rejects the whole text; dropping a line would shift the later entries.
std::optional<std::vector<Resource>> parseResourceTable(std::string_view text) {
    std::vector<Resource> table;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty()) continue;
        std::uint64_t fields[3] = {};
        for (std::uint64_t& field : fields) {
            const std::size_t space = line.find(' ');
            // A line with fewer than three fields ends up here with an empty word, which parseHex
            // refuses.
            if (!parseHex(line.substr(0, space), field)) return std::nullopt;
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        if (!line.empty()) return std::nullopt;
        Resource r{fields[0], fields[1], fields[2]};
        // An end below the start is refused, except an end of 0, which is let through whatever the
        // start.
        if (r.end < r.start && r.end != 0) return std::nullopt;
        table.push_back(r);
    }
    return table;
}

std::string SysfsTree::functionDirectory(const PciFunctionAddress& address) const {
    return root_ + "/devices/" + sysfsName(address);
}

std::string SysfsTree::resourceFile(const PciFunctionAddress& address, int index) const {
    return functionDirectory(address) + "/resource" + std::to_string(index);
}

// Nothing means the file could not be opened or its text did not parse; an empty file gives an
// empty table.
std::optional<std::vector<Resource>> SysfsTree::resources(const PciFunctionAddress& address) const {
    std::ifstream in(functionDirectory(address) + "/resource");
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parseResourceTable(text.str());
}

std::optional<std::string> SysfsTree::boundDriver(const PciFunctionAddress& address) const {
    const std::string link = functionDirectory(address) + "/driver";
    std::string target(kMaxLinkLength, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return std::nullopt;
    // readlink adds no terminator, so the string is cut to the returned length. A target of
    // ../../bus/pci/drivers/example then gives example. A missing link, as with no driver bound,
    // has already returned nothing.
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

// Only builds the text of a shell command and runs nothing. driver is a bare name, as boundDriver
// returns it.
std::string SysfsTree::unbindCommand(const PciFunctionAddress& address,
                                     const std::string& driver) const {
    return "echo " + sysfsName(address) + " > " + root_ + "/drivers/" + driver + "/unbind";
}

}  // namespace vorlex::linuxhw

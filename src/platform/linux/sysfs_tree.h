// The kernel's view of the PCI devices under a sysfs root (normally /sys/bus/pci): each
// function's resource table, its resource files and the driver bound to it. The root is a
// parameter so that tests can build a tree of plain files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex::linuxhw {

// A PCI function of domain 0, the only domain the PCI BIOS interface can name.
struct PciFunctionAddress {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;

    std::uint8_t devfn() const { return static_cast<std::uint8_t>(device << 3 | function); }
    auto operator<=>(const PciFunctionAddress&) const = default;
};

// "0000:01:00.0", the name of the function's directory.
std::string sysfsName(const PciFunctionAddress& address);

// Index of the expansion ROM line in a resource table; lines 0 to 5 are the BARs.
inline constexpr int kRomResourceIndex = 6;
inline constexpr int kBarCount = 6;

// One line of a resource table: an address range and the kernel's IORESOURCE flags.
struct Resource {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t flags = 0;

    // Unused lines of the table read all zeros.
    bool assigned() const { return end != 0 && end >= start; }
    bool isIo() const;
    bool isMemory() const;
    std::uint64_t size() const { return assigned() ? end - start + 1 : 0; }
    bool contains(std::uint64_t address) const {
        return assigned() && address >= start && address <= end;
    }
};

// Parses the text of a "resource" file: one "0x<start> 0x<end> 0x<flags>" line per
// resource. Nothing when a line is malformed (a tree that is not the kernel's).
std::optional<std::vector<Resource>> parseResourceTable(std::string_view text);

class SysfsTree {
public:
    explicit SysfsTree(std::string pciRoot) : root_(std::move(pciRoot)) {}

    const std::string& root() const { return root_; }
    std::string functionDirectory(const PciFunctionAddress& address) const;
    // The file through which BAR index is mapped or, for an I/O BAR, read and written.
    std::string resourceFile(const PciFunctionAddress& address, int index) const;
    // The function's resource table; nothing when it cannot be read or parsed.
    std::optional<std::vector<Resource>> resources(const PciFunctionAddress& address) const;
    // The name of the kernel driver bound to the function, if any.
    std::optional<std::string> boundDriver(const PciFunctionAddress& address) const;
    // The command that unbinds that driver from the function.
    std::string unbindCommand(const PciFunctionAddress& address, const std::string& driver) const;

private:
    std::string root_;
};

}  // namespace vorlex::linuxhw

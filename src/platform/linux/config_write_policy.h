// Which configuration writes may go out on a real machine. The program writes only to the
// display controllers it works on, and the writes that matter are those to the base address
// registers and the expansion ROM base register: they decide where in physical address space
// a card answers. A card that answered over RAM or over another device's range would corrupt
// the one or the other, so such a placement is refused before it reaches the card.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/iomem.h"
#include "platform/linux/pci_config.h"
#include "platform/linux/sysfs_tree.h"
#include "platform/pci_config_space.h"

namespace vorlex::linuxhw {

// What the policy needs to know of each function the kernel lists.
struct FunctionIdentity {
    PciFunctionAddress address;
    std::uint16_t vendor = 0;
    std::uint8_t baseClass = 0;
    std::uint8_t subClass = 0;
    std::vector<Resource> resources;  // the kernel's resource table; may be empty
};

// The kernel's map of physical memory, or why it could not be had.
struct MemoryMap {
    std::optional<std::vector<IomemEntry>> entries;
    std::string whyNot;  // set when entries is not
};

bool drivenByTheProgram(const FunctionIdentity& function);

class ConfigWritePolicy {
public:
    // report receives each refusal's line (without "vorlex: " and line feed).
    ConfigWritePolicy(ConfigBackend& backend, std::vector<FunctionIdentity> functions,
                      MemoryMap memoryMap, std::function<void(const std::string&)> report);

    // Whether configuration writes to the function may go out at all: only to the display
    // controllers the program drives. Any other device is refused and told once.
    bool mayWriteTo(const PciFunctionAddress& function);

    // Whether the function is one the program drives; the line that says why not, if not.
    bool drives(const PciFunctionAddress& function) const;
    std::string notDrivenLine(const PciFunctionAddress& function, const std::string& consequence) const;

    // Whether a write of width bytes at register reg of a function the program drives may
    // go out, as far as where the card decodes is concerned. A write to a BAR or the
    // ROM base register is refused, and told, when the range it would make the card decode
    // lies over a range the kernel gave to RAM or to anything but this device, and so is a
    // ROM base with every address bit set and its decoder on (sizing leaves the decoder off).
    // Sizing writes (all address bits ones), putting back the value a register held before
    // the run first wrote it, and a range within the ones the kernel gave this device always
    // go out.
    bool allow(const PciFunctionAddress& function, unsigned reg, int width, std::uint32_t value);

    // A placement of this device was refused and not yet put back: its ranges are not where
    // the program believes, so nothing of it may be mapped, and later placements on it are
    // dropped without another line.
    bool misplaced(const PciFunctionAddress& function) const;

private:
    struct Placement {
        std::string what;  // "BAR 0", "the expansion ROM"
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };

    const FunctionIdentity* identity(const PciFunctionAddress& function) const;
    std::optional<std::uint32_t> readRegister(const PciFunctionAddress& function, unsigned reg);
    // The range the register value would make the card decode; nothing when it places
    // nothing (a disabled ROM, an I/O BAR, a sizing write).
    // sizing tells a sizing write apart from one that places nothing.
    std::optional<Placement> placementOf(const FunctionIdentity& function, unsigned reg,
                                         std::uint32_t value, bool& sizing);
    bool otherRangeRefused(const PciFunctionAddress& function, unsigned reg) const;
    std::optional<std::string> whyRefused(const FunctionIdentity& function, const Placement& placement) const;
    void tellOnce(const std::string& line);

    ConfigBackend& backend_;
    std::vector<FunctionIdentity> functions_;
    MemoryMap memoryMap_;
    std::function<void(const std::string&)> report_;
    // Each register's value before the run's first write to it.
    std::map<std::pair<PciFunctionAddress, unsigned>, std::uint32_t> originals_;
    // Registers whose last placement was refused.
    std::set<std::pair<PciFunctionAddress, unsigned>> refused_;
    std::set<PciFunctionAddress> toldNotDriven_;
    std::set<std::string> told_;
};

}  // namespace vorlex::linuxhw

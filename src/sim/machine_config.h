// What a machine file describes, after validation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/pci_device.h"

namespace vorlex::sim {

inline constexpr std::uint16_t kVendorAti = 0x1002;
inline constexpr std::uint16_t kVendorNvidia = 0x10DE;
inline constexpr std::uint32_t kClassVga = 0x030000;
inline constexpr std::uint32_t kClassDisplay = 0x038000;

enum class Wiring { Straight, Remapped, Inverted };
enum class RomBar { Assigned, Unassigned };

struct WriteEnableBit {
    std::uint32_t reg = 0x30;
    std::uint32_t mask = 0x80;
};

struct CardConfig {
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint8_t revision = 0;
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    std::uint32_t classCode = kClassVga;
    Link link = Link::Agp;
    bool boot = false;
    std::map<int, std::uint32_t> bars;      // firmware-assigned BAR addresses
    RomBar romBar = RomBar::Assigned;
    std::optional<std::uint32_t> romBase;
    std::string flash;                      // part name of the catalogue, empty for none
    std::string romPath;                    // resolved against the machine file, empty for none
    std::vector<std::uint8_t> romContents;  // the part's contents, erased where absent
    bool locked = false;
    std::vector<std::string> faults;
    std::optional<int> strap;               // ATI ROM strap code
    std::uint8_t privateId = 0;
    Wiring wiring = Wiring::Straight;
    std::map<std::uint32_t, std::uint32_t> registers;  // initial register values (ATI)
    WriteEnableBit writeEnable;
    std::optional<std::uint32_t> hostClock;           // NVIDIA host clock register
};

struct DeviceConfig {
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint32_t classCode = 0;
};

struct MachineConfig {
    std::uint32_t ticks = 0;
    std::vector<CardConfig> cards;
    std::vector<DeviceConfig> devices;
};

}  // namespace vorlex::sim

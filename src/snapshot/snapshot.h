// A snapshot of the machine the program runs on: every display controller with its flash
// part, identified the way the program identifies it, and the part's whole contents, and
// every other PCI function, written as a machine file that vorlex-sim reads (DIR/machine.json
// and one ROM file per card beside it). It runs over the Platform like the program does, so
// it runs unchanged on a real machine and on a simulated one.
//
// Nothing is written to a card but what the identification itself sends, and every register
// the snapshot or the identification changes is put back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlex {

// What the snapshot found of one display controller.
struct CardSnapshot {
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint8_t revision = 0;
    std::uint32_t classCode = 0;
    std::string link;  // "agp", "pcie", "pci" or "none"
    bool boot = false;  // I/O and memory decoding on, as the firmware left the boot display
    std::map<int, std::uint32_t> bars;  // assigned BAR addresses, flag bits cleared
    bool romAssigned = false;
    std::uint32_t romBase = 0;

    // The flash part: its catalogue name and contents, or why there is none.
    std::string flash;
    std::vector<std::uint8_t> contents;  // what the part (or, without one, the ROM window) shows
    std::string heldBy;                  // the kernel driver that held the card
    std::string flashAnswer;             // "none", or the identifier no catalogue part has
    // Why the part was not reached ("its register aperture cannot be mapped", "it cannot be
    // opened (...)"); empty when it was.
    std::string unopened;

    // ATI.
    std::optional<int> strap;
    std::optional<int> privateId;
    std::string wiring;  // "straight", "remapped", "inverted"; empty when not found
    // NVIDIA.
    std::optional<std::uint32_t> hostClock;
    std::optional<std::uint32_t> straps;
};

// A PCI function that is no display controller.
struct DeviceSnapshot {
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint32_t classCode = 0;
};

struct MachineSnapshot {
    std::vector<CardSnapshot> cards;
    std::vector<DeviceSnapshot> devices;
};

// Looks at the whole machine: the PCI bus and every display controller's part. What the
// program's routines print is kept off standard output; a card that cannot be taken whole
// is said on standard error.
MachineSnapshot takeMachineSnapshot(Platform& platform);

// The display controller at bus and slot (function 0), taken as the snapshot takes each card:
// its header, the kernel driver that holds it (a held card is not touched further) and, on an
// ATI or NVIDIA card, its flash part identified and read whole, every register put back.
// Nothing is said about what was found: the caller says it in its own words from the fields.
// Nothing when no function answers there; a function that is no display controller comes
// back with its header alone.
std::optional<CardSnapshot> takeCardSnapshot(Platform& platform, std::uint8_t bus, std::uint8_t slot);

// The machine file text for a snapshot whose card i (with contents) has its ROM file named
// romFiles[i] (empty: none).
std::string machineFileText(const MachineSnapshot& snapshot, const std::vector<std::string>& romFiles);

// "--snapshot DIR": takes the snapshot and writes DIR/machine.json and DIR/cardN.rom
// (DIR is made when it is missing). One line on standard output names each card and part
// and the file written. 0 when every card was taken whole, 1 when the files were written but
// a card could not be (held by a driver, a part that does not answer, one the catalogue does
// not know), 2 when the files could not be written.
int writeSnapshot(Platform& platform, const std::string& directory);

}  // namespace vorlex

// PCI configuration access: the six functions of the ATI path (through the PCI BIOS) and
// configuration mechanism #1 (through ports 0xCF8/0xCFC), which vendor detection uses.
#pragma once

#include <cstdint>

namespace vorlex {

struct Run;

// Read failures give all ones of their width; write failures are lost.
std::uint8_t PCI_rb(Run& run, std::uint8_t bus_number, std::uint8_t device_number,
                    std::uint8_t index);
std::uint16_t PCI_rw(Run& run, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index);
std::uint32_t PCI_rd(Run& run, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index);
void PCI_wb(Run& run, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint8_t byte_write);
void PCI_ww(Run& run, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint16_t word_write);
void PCI_wd(Run& run, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint32_t dword_write);

// Mechanism #1: the address word of a function-0 register.
std::uint32_t mech1Address(std::uint8_t bus, std::uint8_t device, std::uint8_t reg);
std::uint8_t mech1ReadByte(Run& run, std::uint8_t bus, std::uint8_t device, std::uint8_t reg);
std::uint16_t mech1ReadWord0(Run& run, std::uint8_t bus, std::uint8_t device);
std::uint32_t mech1ReadDword0(Run& run, std::uint8_t bus, std::uint8_t device);

}  // namespace vorlex

// PCI configuration access: the six functions of the ATI path (through the PCI BIOS) and
// configuration mechanism #1 (through ports 0xCF8/0xCFC), which vendor detection uses.
#pragma once

#include <cstdint>

namespace vorlex {

struct Host;

// Read failures give all ones of their width; write failures are lost.
std::uint8_t PCI_rb(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                    std::uint8_t index);
std::uint16_t PCI_rw(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index);
std::uint32_t PCI_rd(Host& host, std::uint8_t bus_number, std::uint8_t device_number,
                     std::uint8_t index);
void PCI_wb(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint8_t byte_write);
void PCI_ww(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint16_t word_write);
void PCI_wd(Host& host, std::uint8_t bus_number, std::uint8_t device_number, std::uint8_t index,
            std::uint32_t dword_write);

// Mechanism #1: the address word of a function-0 register.
std::uint32_t mech1Address(std::uint8_t bus, std::uint8_t device, std::uint8_t reg);
std::uint8_t mech1ReadByte(Host& host, std::uint8_t bus, std::uint8_t device, std::uint8_t reg);
std::uint16_t mech1ReadWord0(Host& host, std::uint8_t bus, std::uint8_t device);
std::uint32_t mech1ReadDword0(Host& host, std::uint8_t bus, std::uint8_t device);

}  // namespace vorlex

// Finding the NVIDIA card on the PCI bus and mapping its register window.
#pragma once

#include <cstdint>

#include "app/flashrom.h"
#include "nv/eeprom.h"

namespace vorlex {

struct Run;

// The register window: 32 MiB of physical memory at the card's first base address register.
inline constexpr DWORD kNvRegisterWindowSize = 0x2000000;
// Configuration registers, counted in 32-bit registers.
inline constexpr int kConfigRegCommand = 1;  // command (low half) and status
inline constexpr int kConfigRegBar0 = 4;
inline constexpr WORD kPciCommandMemorySpace = 0x0002;
// Register 0x200: bit 20 must be set for the PROM window and the serial control register.
inline constexpr DWORD kNvRegEnable = 0x200;
inline constexpr DWORD kNvEnablePromAccess = 0x00100000;

// PCI BIOS find device with index run.nv.nIndex. 1 with *bus_dev (bus << 8 | devfn) and
// *nvchip_type set when found; 0 with both untouched otherwise.
short get_pci_busDeviceNo(Run& run, unsigned int PCI_vend, unsigned int PCI_dev, WORD* bus_dev,
                          WORD* nvchip_type);
// Writes the low 16 bits of value as the low half of 32-bit configuration register reg.
void PCI_write_config_word(Run& run, short busDeviceNo, int reg, int value);
// 32-bit configuration register reg, read as two words; -1 (after a message) when a read
// fails.
int PCI_read_config_reg(Run& run, short busDeviceNo, int reg);

// Finds the first supported chip of the table that is present (the nIndex-th card of it),
// turns its memory decoding on and maps its register window into run.nv.nv_base and
// run.nv.nv_base_char. NVBOOL_True on success, after which *nvchip_type and *device_index
// name the chip and its table row.
TX_NVBOOL mapNV(Run& run, WORD* nvchip_type, short* device_index);

// What kept mapNvRegisters from mapping a card.
enum class NvMapProblem { None, Configuration, Window };
// The card at handle (bus << 8 | devfn) mapped as mapNV maps the card it finds: memory
// decoding on, its register window in run.nv, PROM access enabled. Prints only the line of
// a configuration read that fails.
NvMapProblem mapNvRegisters(Run& run, short handle);

// One line naming the chip of a table row.
void display_PCI_device_info(Run& run, short device_index);

}  // namespace vorlex

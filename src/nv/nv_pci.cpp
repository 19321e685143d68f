#include "nv/nv_pci.h"

#include "app/run.h"
#include "nv/nv_device_table.h"
#include "platform/console.h"
#include "platform/dpmi.h"

namespace vorlex {
namespace {

// The low four bits of a memory base address register are flags (space, type,
// prefetchable), not address.
constexpr DWORD kMemoryBarAddressMask = 0xFFFFFFF0;
constexpr int kHighHalfShift = 16;

// Handle 0x0128 splits into bus 0x01 and devfn 0x28. Going through WORD keeps a bus of 0x80 or
// more, which makes the short negative, from being sign-extended.
std::uint8_t busOf(short busDeviceNo) { return static_cast<std::uint8_t>(static_cast<WORD>(busDeviceNo) >> 8); }
std::uint8_t devfnOf(short busDeviceNo) { return static_cast<std::uint8_t>(static_cast<WORD>(busDeviceNo) & 0xFF); }

// Configuration register reg as two word reads; false (after the message) when one fails.
bool readConfigReg(Run& run, short busDeviceNo, int reg, DWORD& value) {
    // Configuration space is addressed in bytes: register 4 gives offset 16, with its low word at
    // 16 and its high word at 18.
    const auto offset = static_cast<std::uint8_t>(reg * 4);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (run.platform.pciReadConfig(busOf(busDeviceNo), devfnOf(busDeviceNo), offset, 2, low) != kPciSuccessful) {
        cputs(run, "Reading PCI config lsw failed\n");
        return false;
    }
    if (run.platform.pciReadConfig(busOf(busDeviceNo), devfnOf(busDeviceNo), static_cast<std::uint8_t>(offset + 2), 2,
                                   high) != kPciSuccessful) {
        cputs(run, "Reading PCI config msw failed\n");
        return false;
    }
    // Assigned only after both reads succeed, so a failure leaves the caller's value alone. High
    // 0xFD00 and low 0x0008 give 0xFD000008.
    value = (high & 0xFFFF) << kHighHalfShift | (low & 0xFFFF);
    return true;
}

void listSupportedDevices(Run& run) {
    cputs(run, "\nSupported device not found. Supported devices are:\n");
    for (const TX_PCIDEVINFO& row : device)
        if (row.OK == 1) cprintf(run, "%15s (PCI ID=0x%02x)\n", chipName(row).c_str(), row.devID);
}

}  // namespace

short get_pci_busDeviceNo(Run& run, unsigned int PCI_vend, unsigned int PCI_dev, WORD* bus_dev,
                          WORD* nvchip_type) {
    std::uint16_t found = 0;
    // The platform call takes the device id before the vendor id, the reverse of this function's
    // parameters.
    if (run.platform.pciFindDevice(static_cast<std::uint16_t>(PCI_dev), static_cast<std::uint16_t>(PCI_vend),
                                   static_cast<std::uint16_t>(run.nv.nIndex), found) != kPciSuccessful)
        return 0;
    *bus_dev = found;
    *nvchip_type = static_cast<WORD>(PCI_dev);
    return 1;
}

// For the command register this leaves the status half untouched, which matters because PCI status
// bits are cleared by writing ones to them.
void PCI_write_config_word(Run& run, short busDeviceNo, int reg, int value) {
    run.platform.pciWriteConfig(busOf(busDeviceNo), devfnOf(busDeviceNo), static_cast<std::uint8_t>(reg * 4), 2,
                                static_cast<std::uint32_t>(value) & 0xFFFF);
}

int PCI_read_config_reg(Run& run, short busDeviceNo, int reg) {
    DWORD value = 0;
    // A register holding all ones also comes back as -1, so mapNV calls readConfigReg directly to
    // tell the two apart.
    if (!readConfigReg(run, busDeviceNo, reg, value)) return -1;
    return static_cast<int>(value);
}

NvMapProblem mapNvRegisters(Run& run, short handle) {
    // A failed read is never written back as a command word nor taken for an address.
    DWORD command = 0;
    if (!readConfigReg(run, handle, kConfigRegCommand, command)) return NvMapProblem::Configuration;
    PCI_write_config_word(run, handle, kConfigRegCommand, static_cast<int>(command | kPciCommandMemorySpace));
    DWORD bar0 = 0;
    if (!readConfigReg(run, handle, kConfigRegBar0, bar0)) return NvMapProblem::Configuration;
    Window* window = mmap(run, bar0 & kMemoryBarAddressMask, kNvRegisterWindowSize);
    if (window == nullptr) return NvMapProblem::Window;
    run.nv.nv_base = RegView(window);
    run.nv.nv_base_char = ByteView(window);
    const DWORD enable = run.nv.nv_base[kNvRegEnable / 4];
    if ((enable & kNvEnablePromAccess) == 0) run.nv.nv_base[kNvRegEnable / 4] = enable | kNvEnablePromAccess;
    return NvMapProblem::None;
}

TX_NVBOOL mapNV(Run& run, WORD* nvchip_type, short* device_index) {
    WORD busDeviceNo = 0;
    WORD foundId = 0;
    std::size_t row = 0;
    for (; row < device.size(); ++row)
        if (device[row].OK == 1 && get_pci_busDeviceNo(run, device[row].vendID, device[row].devID, &busDeviceNo, &foundId))
            break;
    if (row == device.size()) {
        listSupportedDevices(run);
        return NVBOOL_False;
    }
    *device_index = static_cast<short>(row);
    run.nv.busDeviceNo = busDeviceNo;
    const TX_PCIDEVINFO& chip = device[row];
    switch (mapNvRegisters(run, static_cast<short>(busDeviceNo))) {
    case NvMapProblem::None: break;
    case NvMapProblem::Configuration:
        cprintf(run, "Cannot read the PCI configuration of %s with PCI ID=0x%02x.\n", chipName(chip).c_str(),
                chip.devID);
        return NVBOOL_False;
    case NvMapProblem::Window:
        cprintf(run, "Cannot map %s with PCI ID=0x%02x.\n", chipName(chip).c_str(), chip.devID);
        return NVBOOL_False;
    }
    cprintf(run, "NV PCI base address: 0x%08x.\n", run.nv.nv_base.address());

    *nvchip_type = foundId;
    return NVBOOL_True;
}

// The index is used unchecked, so it must come from a successful mapNV.
void display_PCI_device_info(Run& run, short device_index) {
    const TX_PCIDEVINFO& chip = device[static_cast<std::size_t>(device_index)];
    cprintf(run, "Chip name=%s, ", chipName(chip).c_str());
    cprintf(run, "VendorID=0x%04X, ", chip.vendID);
    cprintf(run, "DeviceID=0x%02X\n", chip.devID);
}

}  // namespace vorlex

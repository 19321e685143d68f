// Looking at the machine for a snapshot: the PCI bus, then every display controller's
// flash part through the program's own identification and read routines.
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/vorlex.h"
#include "ati/adapter.h"
#include "ati/pci_regs.h"
#include "ati/rom_commands.h"
#include "ati/rom_driver.h"
#include "ati/rom_identify.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "nv/eeprom.h"
#include "nv/nv_pci.h"
#include "nv/pelquin.h"
#include "nv/rom_image.h"
#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/pcilib.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_parts.h"
#include "snapshot/snapshot_platform.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

constexpr int kBuses = 256;
constexpr int kSlots = 32;
constexpr int kDevfnPerSlot = 8;  // function 0 of each slot: the only one the program looks at
constexpr std::uint16_t kNoDevice = 0xFFFF;
constexpr std::uint8_t kCfgStatus = 0x06;
constexpr std::uint16_t kStatusCapabilities = 0x0010;
constexpr std::uint8_t kCfgClassRevision = 0x08;
constexpr std::uint8_t kCapabilityPointerMask = 0xFC;
constexpr int kClassShift = 8;
constexpr int kBarCount = 6;
constexpr std::uint32_t kIoBarBit = 0x1;
constexpr std::uint32_t kIoBarAddressBits = 0xFFFFFFFC;
constexpr std::uint32_t kMemoryBarTypeBits = 0x6;
constexpr std::uint32_t kMemoryBar64 = 0x4;
constexpr std::uint32_t kRomBaseAddressBits = 0xFFFFF800;
constexpr WORD kChipR200 = 0x514C;  // boards of this chip may have their ROM lines inverted
constexpr DWORD kRomWindowBytes = kRomMapSize;
// ATI chip registers the adapter's opening rewrites and does not put back.
constexpr DWORD kSetupRegisters[] = {kRegSepromCntl1, kRegVipPadA, kRegVipPadEn, kRegVipPadMask};
constexpr std::uint32_t kNvHostClockIdShift = 16;

std::uint8_t devfnOf(int slot) { return static_cast<std::uint8_t>(slot * kDevfnPerSlot); }

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

std::string cardName(const CardSnapshot& card) {
    return "the card at bus " + std::to_string(card.bus) + " slot " + std::to_string(card.slot) + " (" +
           hex(card.vendor, 4) + ":" + hex(card.device, 4) + ")";
}

// ---- the PCI header ----

std::string linkOf(Run& run, BYTE bn, BYTE dn) {
    if (!(PCI_rw(run, bn, dn, kCfgStatus) & kStatusCapabilities)) return "none";
    std::uint8_t pointer = PCI_rb(run, bn, dn, kRegCapabilitiesPointer) & kCapabilityPointerMask;
    if (pointer == 0) return "none";
    for (int walked = 0; pointer != 0 && walked < kMaxCapabilities; ++walked) {
        const std::uint8_t id = PCI_rb(run, bn, dn, pointer);
        if (id == kCapAgp) return "agp";
        if (id == kCapPciExpress) return "pcie";
        pointer = PCI_rb(run, bn, dn, static_cast<std::uint8_t>(pointer + 1)) & kCapabilityPointerMask;
    }
    return "pci";
}

// The addresses the BARs hold, flag bits cleared; the upper half of a 64-bit BAR is no BAR
// of its own.
std::map<int, std::uint32_t> barsOf(Run& run, BYTE bn, BYTE dn) {
    std::map<int, std::uint32_t> bars;
    for (int i = 0; i < kBarCount; ++i) {
        const std::uint32_t raw = PCI_rd(run, bn, dn, static_cast<std::uint8_t>(kCfgBar0 + 4 * i));
        const bool io = raw & kIoBarBit;
        const std::uint32_t address = raw & (io ? kIoBarAddressBits : kMemoryBarAddressMask);
        if (address != 0) bars[i] = address;
        if (!io && (raw & kMemoryBarTypeBits) == kMemoryBar64) ++i;
    }
    return bars;
}

CardSnapshot headerOf(Run& run, BYTE bus, int slot, std::uint16_t vendor) {
    const BYTE dn = devfnOf(slot);
    CardSnapshot card;
    card.bus = bus;
    card.slot = static_cast<std::uint8_t>(slot);
    card.vendor = vendor;
    card.device = PCI_rw(run, bus, dn, kCfgDeviceId);
    const DWORD classRevision = PCI_rd(run, bus, dn, kCfgClassRevision);
    card.revision = static_cast<std::uint8_t>(classRevision);
    card.classCode = classRevision >> kClassShift;
    card.link = linkOf(run, bus, dn);
    const WORD decode = kCommandIoSpace | kCommandMemorySpace;
    card.boot = (PCI_rw(run, bus, dn, kCfgCommand) & decode) == decode;
    card.bars = barsOf(run, bus, dn);
    const DWORD rom = PCI_rd(run, bus, dn, kCfgExpansionRom) & kRomBaseAddressBits;
    card.romAssigned = rom != 0;
    card.romBase = rom;
    return card;
}

// ---- ATI ----

// A definition with no flash-presence test and no register lists: the snapshot only reads,
// and a chip's lists belong to the configuration of the commands that write.
ASICINFO plainDefinition(bool serial) {
    ASICINFO info{};
    std::snprintf(info.ref, sizeof info.ref, "%s", serial ? "asic_sf" : "asic");
    std::snprintf(info.desc, sizeof info.desc, "%s", "snapshot");
    info.flreg = kNoPresenceTest;
    return info;
}

// The registers of the register aperture that opening and the write path change without
// putting them back, read and written with memory decoding on just for the access.
struct ApertureRegisters {
    DWORD values[std::size(kSetupRegisters) + 1] = {};  // the set-up registers, then 0x30
};

template <typename Access>
bool withAperture(Run& run, BYTE bn, BYTE dn, Access access) {
    const WORD command = PCI_rw(run, bn, dn, kCfgCommand);
    const bool changed = !(command & kCommandMemorySpace);
    if (changed) PCI_ww(run, bn, dn, kCfgCommand, static_cast<WORD>(command | kCommandMemorySpace));
    const ByteView window = RomMap(run, PCI_rd(run, bn, dn, kCfgBar2) & kMemoryBarAddressMask);
    const bool mapped = static_cast<bool>(window);
    if (mapped) {
        access(RegView(window.window()));
        RomUnmap(run, window);
    }
    if (changed) PCI_ww(run, bn, dn, kCfgCommand, command);
    return mapped;
}

bool saveApertureRegisters(Run& run, BYTE bn, BYTE dn, ApertureRegisters& saved) {
    return withAperture(run, bn, dn, [&](RegView reg) {
        std::size_t i = 0;
        for (const DWORD r : kSetupRegisters) saved.values[i++] = reg[r / 4];
        saved.values[i] = reg[kRegRomWriteEnable / 4];
    });
}

void restoreApertureRegisters(Run& run, BYTE bn, BYTE dn, const ApertureRegisters& saved) {
    withAperture(run, bn, dn, [&](RegView reg) {
        std::size_t i = 0;
        // Only what differs is written: a write to the serial controller starts an operation.
        const auto put = [&](DWORD r, DWORD value) {
            if (reg[r / 4] != value) reg[r / 4] = value;
        };
        for (const DWORD r : kSetupRegisters) put(r, saved.values[i++]);
        put(kRegRomWriteEnable, saved.values[i]);
    });
}

void readWindow(ByteView rom, DWORD size, std::vector<std::uint8_t>& contents) {
    contents.resize(size);
    for (DWORD i = 0; i < size; ++i) contents[i] = rom[i];
}

// The parallel part: identified as the program command identifies it (straight, then
// remapped; inverted on the board that needs it), without the lock probe.
void identifyAtiParallel(Run& run, CardSnapshot& card, RegView reg, ByteView rom, ASICINFO& info) {
    const BYTE bn = card.bus;
    const BYTE dn = devfnOf(card.slot);
    read_hwchipid(run, bn, dn);
    card.privateId = run.ati.chip_privateid;
    const bool inverted = run.ati.chip_type == kChipR200 && run.ati.chip_privateid == 0 &&
                          strapIsParallelEntry(static_cast<unsigned>(*card.strap));
    RomWriteEnable(run, reg, &info);
    bool remapped = false;
    const WORD id = RomIdentify(run, rom, inverted, &remapped);
    // A part that ignored the sequence shows what it holds at the addresses the codes are read
    // from, in the wiring the identification ended in.
    const WORD held = inverted ? static_cast<WORD>(readFlash(run, rom, 0xFFFE) << 8 | readFlash(run, rom, 0xFFFF))
                               : static_cast<WORD>(readFlash(run, rom, 0x0001) << 8 | readFlash(run, rom, 0x0000));
    RomWriteDisable(run, reg, &info);
    RomRemap(run, 0);
    if (const AtiParallelRow* row = findAtiParallelPart(id)) {
        card.flash = std::string(row->part.name);
        card.wiring = inverted ? "inverted" : remapped ? "remapped" : "straight";
        readWindow(rom, row->part.size, card.contents);
        return;
    }
    card.flashAnswer = id == held ? "none" : hex(id, 4);
    readWindow(rom, kRomWindowBytes, card.contents);
}

// The serial part: the strap code refined by the serial identification of the program
// command.
void identifyAtiSerial(Run& run, CardSnapshot& card, RegView reg, ByteView rom, ASICINFO& info) {
    read_hwchipid(run, card.bus, devfnOf(card.slot));
    card.privateId = run.ati.chip_privateid;
    RomWriteEnable(run, reg, &info);
    int romid = *card.strap;
    const bool ready = SFIdentify(run, reg, rom, romid);
    RomWriteDisable(run, reg, &info);
    const AtiSerialRow* row = ready && romid > kRomNoSerialAbove ? findAtiSerialPart(*card.strap, romid) : nullptr;
    if (row != nullptr) {
        card.flash = std::string(row->part.name);
        readWindow(rom, row->part.size, card.contents);
        return;
    }
    card.flashAnswer = !ready || romid <= kRomNoSerialAbove ? "none" : "ROM type " + std::to_string(romid);
    readWindow(rom, kRomWindowBytes, card.contents);
}

void probeAti(Run& run, CardSnapshot& card) {
    const BYTE bn = card.bus;
    const BYTE dn = devfnOf(card.slot);
    ApertureRegisters saved;
    int strap = 0;
    if (!withAperture(run, bn, dn, [&](RegView reg) { strap = static_cast<int>(romStrapCode(reg)); })) {
        card.unopened = "its register aperture cannot be mapped";
        card.flashAnswer = "none";
        return;
    }
    card.strap = strap;
    const bool serial = CheckParSer(run, bn, dn) == 0;
    saveApertureRegisters(run, bn, dn, saved);
    ASICINFO info = plainDefinition(serial);
    RegView reg;
    ByteView rom;
    if (const char* error = SetupAccess(run, bn, dn, &info, &reg, &rom, kAccessRead)) {
        card.unopened = std::string("it cannot be opened (") + error + ")";
        card.flashAnswer = "none";
        return;
    }
    if (serial) identifyAtiSerial(run, card, reg, rom, info);
    else identifyAtiParallel(run, card, reg, rom, info);
    SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    restoreApertureRegisters(run, bn, dn, saved);
}

// ---- NVIDIA ----

// The codes the identification printed: "(MM,DD)" after "EEPROM man.ID,devcode ".
bool printedCodes(const std::string& text, unsigned& maker, unsigned& device) {
    const std::string lead = "EEPROM man.ID,devcode (";
    const std::size_t at = text.find(lead);
    return at != std::string::npos && std::sscanf(text.c_str() + at + lead.size(), "%2x,%2x", &maker, &device) == 2;
}

void probeNv(Run& run, SnapshotPlatform& platform, CardSnapshot& card) {
    const BYTE bn = card.bus;
    const BYTE dn = devfnOf(card.slot);
    NvState& nv = run.nv;
    const WORD command = PCI_rw(run, bn, dn, kCfgCommand);
    if (!(command & kCommandMemorySpace)) PCI_ww(run, bn, dn, kCfgCommand, static_cast<WORD>(command | kCommandMemorySpace));
    Window* window = run.platform.mapPhysical(PCI_rd(run, bn, dn, kCfgBar0) & kMemoryBarAddressMask, kNvRegisterWindowSize);
    if (window == nullptr) {
        if (!(command & kCommandMemorySpace)) PCI_ww(run, bn, dn, kCfgCommand, command);
        card.unopened = "its register window cannot be mapped";
        card.flashAnswer = "none";
        return;
    }
    nv.nv_base = RegView(window);
    nv.nv_base_char = ByteView(window);
    RegView reg = nv.nv_base;
    const DWORD enable = reg[kNvRegEnable / 4];
    if (!(enable & kNvEnablePromAccess)) reg[kNvRegEnable / 4] = enable | kNvEnablePromAccess;
    const DWORD promEnable = reg[kNvPromEnable / 4];
    const DWORD serialControl = reg[kNvSerialControl / 4];
    card.straps = reg[kRegBootStraps / 4];
    nv.chip_flag = (*card.straps & kStrapSerialEeprom) ? 1 : 0;
    const DWORD hostClock = reg[kRegHostClock / 4];
    card.hostClock = hostClock;
    // The command driver clears these bits for the ROM work on the chips of its list.
    const bool clearClock = inHostClockOverrideList(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(card.device) << kNvHostClockIdShift | kVendorNvidia));
    if (clearClock) reg[kRegHostClock / 4] = hostClock & kHostClockKeepMask;

    // What a parallel part that ignores the sequence shows at the addresses of its codes.
    unsigned held[2] = {0, 0};
    if (nv.chip_flag == 0 && enable_prom(run, card.device) == NVBOOL_True) {
        held[0] = prom_window(run)[0];
        held[1] = prom_window(run)[1];
        disable_prom(run, card.device);
    }
    platform.takeCollected();
    TX_EEPROM_ID id = EEPROM_ID_unknown;
    const bool switched = checkFOR_EEPROM(run, card.device, &id) == NVBOOL_True;
    unsigned maker = 0;
    unsigned device = 0;
    const bool codes = printedCodes(platform.takeCollected(), maker, device);
    const NvPartRow* row = switched ? findNvPart(id) : nullptr;
    // The simulated card takes its straps from its part: a part of the other kind than the
    // straps say would be twinned with other straps, and the commands work on it otherwise.
    const bool strapsAgree = row != nullptr && row->serial == (nv.chip_flag == 1);
    if (row != nullptr && strapsAgree) {
        card.flash = std::string(row->part.name);
        card.contents.resize(row->part.size);
        const int size = static_cast<int>(row->part.size);
        if (read_rom_to_buffer(run, id, card.device, card.contents.data(), 0, size) != row->part.size) {
            card.flash.clear();
            card.contents.clear();
            card.flashAnswer = "none";
        }
    } else {
        constexpr unsigned kFloatingLine = 0xFF;  // a serial line nobody drives
        const bool silent = !switched || !codes ||
                            (nv.chip_flag == 1 ? (device == kFloatingLine || device == 0)
                                               : (maker == held[0] && device == held[1]));
        card.flashAnswer = silent ? "none" : "maker " + hex(maker, 2) + " device " + hex(device, 2);
        if (row != nullptr && !silent)
            card.flashAnswer += nv.chip_flag == 1 ? " on serial straps" : " on parallel straps";
    }

    if (clearClock) reg[kRegHostClock / 4] = hostClock;
    if (reg[kNvSerialControl / 4] != serialControl) reg[kNvSerialControl / 4] = serialControl;
    if (reg[kNvPromEnable / 4] != promEnable) reg[kNvPromEnable / 4] = promEnable;
    if (!(enable & kNvEnablePromAccess)) reg[kNvRegEnable / 4] = enable;
    nv.nv_base = RegView();
    nv.nv_base_char = ByteView();
    run.platform.unmapPhysical(window);
    if (!(command & kCommandMemorySpace)) PCI_ww(run, bn, dn, kCfgCommand, command);
}

void explain(Run& run, const CardSnapshot& card) {
    if (!card.unopened.empty())
        ceprintf(run, "vorlex: %s: %s, so its flash part is missing from the snapshot\n", cardName(card).c_str(),
                 card.unopened.c_str());
    if (!card.heldBy.empty()) {
        ceprintf(run,
                 "vorlex: %s is held by the kernel driver \"%s\": its flash part was not read, and the "
                 "snapshot says so; unbind the driver and take the snapshot again\n",
                 cardName(card).c_str(), card.heldBy.c_str());
    } else if (card.flashAnswer == "none") {
        ceprintf(run, "vorlex: %s: its flash part does not answer its identification; the snapshot says so%s\n",
                 cardName(card).c_str(), card.contents.empty() ? "" : " and holds what its ROM window shows");
    } else if (!card.flashAnswer.empty()) {
        ceprintf(run,
                 "vorlex: %s: its flash part answers %s, which is no part the simulator knows; the snapshot "
                 "says so%s\n",
                 cardName(card).c_str(), card.flashAnswer.c_str(),
                 card.contents.empty() ? "" : " and holds what its ROM window shows");
    }
}

// A run set up for the snapshot's routines: the catalogue's parallel parts as the ROM table,
// the windows reached as the program reaches them. Whichever way it ends, the exit hooks put
// back what the routines left them to put back.
class ProbeRun {
public:
    explicit ProbeRun(Platform& machine) : platform(machine), run(platform) {
        run.config.rominfo = atiParallelRomTable();
        run.config.nrom = static_cast<WORD>(run.config.rominfo.size());
        platform.setDirectAddressing(true);
    }
    ~ProbeRun() {
        platform.mute(false);
        for (auto hook : run.exitHooks) hook(run);
        platform.setDirectAddressing(false);
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    SnapshotPlatform platform;
    Run run;
};

// The part of a display controller whose header is taken: only the ATI and NVIDIA cards have
// one the program works on, and a card a kernel driver holds is not touched (a driver on any
// other display controller, the board's own graphics, is no concern).
void takePart(ProbeRun& probe, CardSnapshot& card) {
    if (card.vendor != kVendorAti && card.vendor != kVendorNvidia) return;
    card.heldBy = probe.platform.boundDriver(card.bus, devfnOf(card.slot));
    if (!card.heldBy.empty()) return;
    probe.platform.mute(true);
    if (card.vendor == kVendorAti) probeAti(probe.run, card);
    else probeNv(probe.run, probe.platform, card);
    probe.platform.mute(false);
    probe.platform.takeCollected();
}

bool isDisplayController(const CardSnapshot& card) { return card.classCode >> (2 * kClassShift) == kBaseClassDisplay; }

}  // namespace

MachineSnapshot takeMachineSnapshot(Platform& machine) {
    ProbeRun probe(machine);
    Run& run = probe.run;
    MachineSnapshot snapshot;
    try {
        for (int b = 0; b < kBuses; ++b) {
            const auto bus = static_cast<BYTE>(b);
            for (int slot = 0; slot < kSlots; ++slot) {
                const std::uint16_t vendor = PCI_rw(run, bus, devfnOf(slot), kCfgVendorId);
                if (vendor == kNoDevice || vendor == 0) continue;
                CardSnapshot card = headerOf(run, bus, slot, vendor);
                if (!isDisplayController(card)) {
                    snapshot.devices.push_back({card.bus, card.slot, card.vendor, card.device, card.classCode});
                    continue;
                }
                takePart(probe, card);
                explain(run, card);
                snapshot.cards.push_back(std::move(card));
            }
        }
    } catch (const ProgramExit&) {
        // No routine the snapshot calls ends the run; the cards are put back all the same.
    }
    return snapshot;
}

std::optional<CardSnapshot> takeCardSnapshot(Platform& machine, std::uint8_t bus, std::uint8_t slot) {
    if (slot >= kSlots) return std::nullopt;
    ProbeRun probe(machine);
    const std::uint16_t vendor = PCI_rw(probe.run, bus, devfnOf(slot), kCfgVendorId);
    if (vendor == kNoDevice || vendor == 0) return std::nullopt;
    CardSnapshot card = headerOf(probe.run, bus, slot, vendor);
    try {
        if (isDisplayController(card)) takePart(probe, card);
    } catch (const ProgramExit&) {
        // As for the whole machine: nothing ends the run, and the card is put back all the same.
    }
    return card;
}

}  // namespace vorlex

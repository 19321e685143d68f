/*
 * Finds the ATI adapters on the PCI bus and records, for each, its place, its ROM kind and the
 * configuration entry that fits both chip and kind. The table lives in run.ati and the definitions
 * in run.config, so the configuration must be read before the scan, and the scan must run before
 * adapterDefinition is asked about an adapter. The ROM kind comes from a strap code read through
 * the card's register aperture. The boot-device test and the chip identification work on a bus and
 * device number directly and do not need the table.
 */
#include "ati/adapter.h"

#include <strings.h>

#include "app/run.h"
#include "ati/pci_regs.h"
#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/pcilib.h"

namespace vorlex {
namespace {

constexpr int kScannedBuses = 8;
constexpr int kDevicesPerBus = 32;
constexpr int kDeviceByteStep = 8;  // device number x 8, function 0
constexpr std::uint32_t kPrivateIdShift = 16;
constexpr std::uint32_t kPrivateIdMask = 0xF;
constexpr unsigned kRevisionMajorShift = 4;
constexpr unsigned kNibble = 0xF;

// These two names are compared by pointer, not by text. A table entry for such a code must use the
// constant; a literal with the same letters could fail the comparison.
const char* const kNoRom = "No ROM";
const char* const kParallel = "Parallel";

// The mask is applied to the device id alone, so a definition whose id has bits outside its mask
// matches nothing. With mask 0xFFFC, id 0x5144 covers 0x5144 to 0x5147.
bool definitionMatches(const ASICINFO& a, WORD deviceId) { return (deviceId & a.idmask) == a.id; }

}  // namespace

// Indexed by the strap code, so the order is fixed: 4, 8 and 14 are parallel, 0 to 3 and 13 have
// no ROM, and the others name serial parts.
const char* const SRomType[kRomStrapCodes] = {
    kNoRom,      kNoRom,        kNoRom,        kNoRom,      kParallel, "ATMEL",
    "ST M25P05", "SST 25VF512", kParallel,     "AT25F512",  "Pm25LV512", "ST M25P05",
    "ST M25P05", kNoRom,        kParallel,     "Pm25LV010",
};

// The range test comes first, so a code of 16 or more never indexes the table and gives false.
bool strapIsParallelEntry(unsigned romid) { return romid < kRomStrapCodes && SRomType[romid] == kParallel; }
bool strapIsNoRomEntry(unsigned romid) { return romid < kRomStrapCodes && SRomType[romid] == kNoRom; }
bool strapIsParallel(unsigned romid) { return strapIsParallelEntry(romid) || strapIsNoRomEntry(romid); }

// Switches memory decoding on if needed, maps the registers, reads the strap, unmaps and puts the
// command register back. That order matters: the aperture answers only while decoding is on.
int CheckParSer(Run& run, BYTE bn, BYTE dn) {
    AtiState& s = run.ati;
    const WORD command = PCI_rw(run, bn, dn, kCfgCommand);
    const bool memoryWasOff = !(command & kCommandMemorySpace);
    if (memoryWasOff) PCI_ww(run, bn, dn, kCfgCommand, static_cast<WORD>(command | kCommandMemorySpace));
    // The low bits of a base address register are flags, not address, and are masked off.
    const DWORD aperture = PCI_rd(run, bn, dn, kCfgBar2) & kMemoryBarAddressMask;
    const ByteView window = RomMap(run, aperture);
    unsigned code = 0;
    bool known = false;
    if (window) {
        // The code is the upper half of the byte: 0x6A gives 6, "ST M25P05", a serial part, so
        // rtype becomes 0.
        code = static_cast<unsigned>(window[kRegRomStrapByte] >> 4) & kRomStrapMask;
        known = true;
        RomUnmap(run, window);
    }
    // Done whether or not the mapping worked, and only where this function changed the register.
    if (memoryWasOff) PCI_ww(run, bn, dn, kCfgCommand, command);
    // Without the register aperture the strap cannot be read: the adapter counts as parallel,
    // which keeps it away from the serial driver.
    s.rtype = (!known || strapIsParallel(code)) ? 1 : 0;
    dprintf(run, "RomType: %s par/ser:%d\n", known ? SRomType[code] : "unknown", s.rtype);
    return s.rtype;
}

// Starts the table afresh, so adapter numbers follow scan order: lower bus first, then lower slot.
void FindAdapter(Run& run) {
    AtiState& s = run.ati;
    const ConfigState& c = run.config;
    s.na = 0;
    int position = 0;
    bool full = false;
    for (int b = 0; b < kScannedBuses && !full; ++b) {
        for (int d = 0; d < kDevicesPerBus && !full; ++d) {
            const auto bus = static_cast<BYTE>(b);
            // Slot 3 becomes 0x18 and slot 31 becomes 0xF8, which still fits a byte. The table
            // keeps this form, while the message to the user shows the plain slot.
            const auto dev = static_cast<BYTE>(d * kDeviceByteStep);
            dprintf(run, "%d bus:0x%X dev:0x%X \n", ++position, bus, dev);
            if (PCI_rw(run, bus, dev, kCfgVendorId) != kVendorAti) continue;
            const WORD deviceId = PCI_rw(run, bus, dev, kCfgDeviceId);
            bool covered = false;
            // Any definition that fits the chip will do at this point, whatever its ROM kind. The
            // kind is probed only for covered cards, so the registers of the others are not
            // mapped.
            for (int i = 0; i < c.nasic && !covered; ++i)
                covered = definitionMatches(c.asicinfo[static_cast<std::size_t>(i)], deviceId);
            if (!covered) {
                // Skipped as the program skips it, with a word of what it would need: a card
                // missing from the configuration is otherwise just "not found".
                if (!s.uncoveredCardsTold && PCI_rb(run, bus, dev, kCfgBaseClass) == kBaseClassDisplay)
                    ceprintf(run,
                             "vorlex: the ATI card at bus %02X, slot %02X, device id 0x%04X, matches no \"asic\" "
                             "entry of quendrix.cfg: add an entry for that device id there to use it.\n",
                             bus, d, deviceId);
                continue;
            }
            dprintf(run, "[Init] bus:0x%X dev:0x%X nasic:%d\n", bus, dev, c.nasic);
            s.rtype = CheckParSer(run, bus, dev);
            const char* wanted = s.rtype ? "asic" : "asic_sf";
            // Declared outside the loop because its final value is stored. The first entry that
            // fits both chip and kind wins; with none, i ends equal to nasic, and the adapter
            // still gets a row, marked as having no definition.
            int i = 0;
            for (; i < c.nasic; ++i) {
                const ASICINFO& a = c.asicinfo[static_cast<std::size_t>(i)];
                dprintf(run, "%X %X %X %s\n", deviceId, a.idmask, a.id, a.ref);
                if (definitionMatches(a, deviceId) && strcasecmp(a.ref, wanted) == 0) break;
            }
            s.bus[s.na] = bus;
            s.dev[s.na] = dev;
            s.asictype[s.na] = static_cast<WORD>(i);
            s.serialRom[s.na] = s.rtype == 0;
            dprintf(run, s.rtype ? "[Parallel] bus:0x%X dev:0x%X asictype:0x%X na:%d nasic:%d match#:%d\n"
                                 : "[Serial] bus:0x%X dev:0x%X asictype:0x%X na:%d nasic:%d match#:%d\n",
                    bus, dev, s.asictype[s.na], s.na, c.nasic, i);
            // Counted only after the row is filled. The scan stops at kMaxAdapters, before a write
            // could pass the end of the arrays.
            if (++s.na == kMaxAdapters) full = true;
        }
    }
    // Set after the whole scan, so the first scan names every uncovered display card and later
    // scans stay quiet.
    s.uncoveredCardsTold = true;
    for (int i = 0; i < s.na; ++i)
        dprintf(run, "bus:0x%X dev:0x%X asictype:0x%X na:%d nasic:%d match#:%d\n", s.bus[i], s.dev[i],
                s.asictype[i], s.na, c.nasic, i);
}

BYTE find_active_device(Run& run, BYTE pci_bn, BYTE pci_dn) {
    const WORD vendor = PCI_rw(run, pci_bn, pci_dn, kCfgVendorId);
    dprintf(run, "VenID:0x%04X ", vendor);
    // Stored before any test, so device_id changes even when the answer is 0.
    run.ati.device_id = PCI_rw(run, pci_bn, pci_dn, kCfgDeviceId);
    dprintf(run, "DevID:0x%04X ", run.ati.device_id);
    const WORD command = PCI_rw(run, pci_bn, pci_dn, kCfgCommand);
    dprintf(run, "Cmd:0x%04X ", command);
    const BYTE baseClass = PCI_rb(run, pci_bn, pci_dn, kCfgBaseClass);
    dprintf(run, "Class:0x%02X ", baseClass);
    const BYTE subClass = PCI_rb(run, pci_bn, pci_dn, kCfgSubClass);
    dprintf(run, "Sub-class:0x%02X\n", subClass);
    // Both bits are required: a VGA controller with only memory decoding on does not count as
    // active.
    const WORD decode = kCommandIoSpace | kCommandMemorySpace;
    return vendor == kVendorAti && baseClass == kBaseClassDisplay && subClass == kSubClassVga &&
           (command & decode) == decode;
}

// Reads the chip's private id through its I/O ports, at the base address held in the card's second
// base address register.
void read_hwchipid(Run& run, BYTE pci_bn, BYTE pci_dn) {
    AtiState& s = run.ati;
    const BYTE revision = PCI_rb(run, pci_bn, pci_dn, kCfgRevision);
    const WORD deviceId = PCI_rw(run, pci_bn, pci_dn, kCfgDeviceId);
    const auto ioBase = static_cast<WORD>(PCI_rw(run, pci_bn, pci_dn, kCfgBar1) & kIoBarAddressMask);
    const DWORD io = run.platform.in32(static_cast<WORD>(ioBase + kIoPrivateId));
    s.chip_type = deviceId;
    // Revision 0x21 gives version 2 and minor 1.
    s.chip_version = static_cast<WORD>(revision >> kRevisionMajorShift & kNibble);
    s.chip_minor = static_cast<WORD>(revision & kNibble);
    // Bits 16 to 19 of the port value: 0x00030000 gives 3.
    s.chip_privateid = static_cast<WORD>(io >> kPrivateIdShift & kPrivateIdMask);
    s.chip_foundary = 0;
}

// The index n is not checked and must be below na. The pointer returned goes into
// run.config.asicinfo and holds only as long as that table is not rebuilt.
ASICINFO* adapterDefinition(Run& run, int n) {
    AtiState& s = run.ati;
    // An index equal to nasic is the scan's mark for "no definition".
    if (s.asictype[n] < run.config.nasic) return &run.config.asicinfo[s.asictype[n]];
    cprintf(run, "Adapter %d (device ID 0x%04X) has no \"%s\" definition in quendrix.cfg.\n", n,
            PCI_rw(run, s.bus[n], s.dev[n], kCfgDeviceId), s.serialRom[n] ? "asic_sf" : "asic");
    return nullptr;
}

}  // namespace vorlex

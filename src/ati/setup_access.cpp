/*
 * Opens one adapter at a time so that its registers and ROM can be reached, and puts its PCI
 * settings back on closing. Opening saves the configuration values, maps registers and ROM, then
 * applies the register table of the ASICINFO; closing works from the state kept in run.ati, where
 * a non-zero cflag marks an open adapter. Write enabling is a separate step in between, and its
 * flag tells the exit hook to disable writes before it closes.
 */
#include "ati/setup_access.h"

#include "app/run.h"
#include "ati/pci_regs.h"
#include "platform/console.h"
#include "platform/dpmi.h"
#include "platform/pcilib.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kRelocatedFrameBuffer = 0x80000000;
constexpr DWORD kRomBaseAddressMask = 0xFFFFFF00;
constexpr unsigned kSettleMilliseconds = 30;
constexpr int kDumpedRomBytes = 21;
constexpr DWORD kPrescaleKeep = 0x00FFFFFF;
constexpr DWORD kPrescaleOpening = 0x08000000;  // serial clock prescale 0x08
constexpr DWORD kVipPadsKept = 0x00380000;      // bits 21..19 keep their values

const char* const kRegMappingError = "Reg mapping error";
const char* const kFlashNotDetected = "Flash not detected";
const char* const kRomMappingError = "Rom mapping error";
const char* const kAlreadyOpen = "SetupAccess() fail";

constexpr DWORD kSerialFlash128K = 0x20000;
constexpr DWORD kSerialFlash64K = 0x10000;

void closeOnExit(Run& run) {
    if (run.ati.cflag == 0) return;
    // Writes are disabled first because closeAdapter unmaps the registers and clears creg and
    // cinfo, which this call needs.
    if (run.ati.writeEnabled && run.ati.cinfo != nullptr) RomWriteDisable(run, run.ati.creg, run.ati.cinfo);
    closeAdapter(run);
}

DWORD readRegister(RegView reg, DWORD offset) { return reg[offset / 4]; }
void writeRegister(RegView reg, DWORD offset, DWORD value) { reg[offset / 4] = value; }

void debugWindow(Run& run, ByteView rom) {
    const DWORD bar0 = PCI_rd(run, run.ati.cbn, run.ati.cdn, kCfgBar0);
    const DWORD romBase = PCI_rd(run, run.ati.cbn, run.ati.cdn, kCfgExpansionRom);
    // The first byte is read only for the debug line, as the line shows it.
    if (run.debugMode)
        dprintf(run, "maddr:%#10x raddr:%#10x crom: %#10x *crom:%x\n", bar0, romBase, rom.address(),
                static_cast<unsigned>(static_cast<BYTE>(rom[0])));
}

bool showsSignature(ByteView rom) { return rom[0] == kRomSignature0 && rom[1] == kRomSignature1; }

// Undoes a half-finished open from the values saved in run.ati. If BAR0 was not moved yet, this
// writes back the value it already had. reg is unmapped here, so the caller must not use it
// afterwards.
const char* romMappingFailure(Run& run, RegView reg) {
    AtiState& s = run.ati;
    PCI_wd(run, s.cbn, s.cdn, kCfgExpansionRom, s.raddr);
    PCI_wd(run, s.cbn, s.cdn, kCfgBar0, s.maddr);
    PCI_ww(run, s.cbn, s.cdn, kCfgCommand, s.command);
    RomUnmap(run, reg);
    return kRomMappingError;
}

const char* open(Run& run, BYTE bn, BYTE dn, ASICINFO* info, RegView* regOut, ByteView* romOut, DWORD flag) {
    AtiState& s = run.ati;
    s.cbn = bn;
    s.cdn = dn;
    s.raddr = PCI_rd(run, bn, dn, kCfgExpansionRom);
    s.maddr = PCI_rd(run, bn, dn, kCfgBar0);
    s.aaddr = PCI_rd(run, bn, dn, kCfgBar2);
    s.command = PCI_rw(run, bn, dn, kCfgCommand);
    // s.command keeps the value without this bit for the later restore; memory space must be
    // enabled before the card answers at its BARs.
    PCI_ww(run, bn, dn, kCfgCommand, static_cast<WORD>(s.command | kCommandMemorySpace));

    const RegView reg(RomMap(run, s.aaddr & kMemoryBarAddressMask).window());
    if (!reg) {
        PCI_ww(run, bn, dn, kCfgCommand, s.command);
        return kRegMappingError;
    }
    if ((flag & kAccessProgram) && info->flreg != kNoPresenceTest &&
        (readRegister(reg, info->flreg) & info->flmask) != info->flval) {
        RomUnmap(run, reg);
        PCI_ww(run, bn, dn, kCfgCommand, s.command);
        return kFlashNotDetected;
    }
    dprintf(run, "maddr:%#10x raddr:%#10x\n", s.maddr, s.raddr);

    // A byte write switches decoding on and leaves the base address in the upper 24 bits alone.
    PCI_wb(run, bn, dn, kCfgExpansionRom, kRomDecodeOn);
    ByteView rom = RomMap(run, s.raddr & kRomBaseAddressMask);
    if (!rom) return romMappingFailure(run, reg);
    debugWindow(run, rom);
    if (!showsSignature(rom)) {
        // The firmware left no ROM here: move the frame buffer away and put the ROM in its place.
        RomUnmap(run, rom);
        // The frame buffer moves first so that the ROM does not have to share the old address with
        // it. The mask below strips the BAR's flag bits, so 0xE0000008 becomes 0xE0000000, and the
        // low byte is written once the address is set.
        PCI_wd(run, bn, dn, kCfgBar0, kRelocatedFrameBuffer);
        PCI_wd(run, bn, dn, kCfgExpansionRom, s.maddr & kRomBaseAddressMask);
        PCI_wb(run, bn, dn, kCfgExpansionRom, kRomDecodeOn);
        rom = RomMap(run, s.maddr & kRomBaseAddressMask);
        if (!rom) return romMappingFailure(run, reg);
        debugWindow(run, rom);
    }
    if (run.debugMode) {
        for (int i = 0; i < kDumpedRomBytes; ++i)
            dprintf(run, "%02x ", static_cast<unsigned>(static_cast<BYTE>(rom[static_cast<DWORD>(i)])));
        dprintf(run, "\n");
    }

    const DWORD seprom = readRegister(reg, kRegSepromCntl1);
    // Only the top byte changes: 0x01234567 becomes 0x08234567.
    writeRegister(reg, kRegSepromCntl1, (seprom & kPrescaleKeep) | kPrescaleOpening);
    for (const DWORD pad : {kRegVipPadA, kRegVipPadEn, kRegVipPadMask})
        writeRegister(reg, pad, readRegister(reg, pad) & kVipPadsKept);

    for (int i = 0; i < info->ninit; ++i) {
        // Saved before the table's write, since closeAdapter computes its restore value from
        // initval.
        info->initval[i] = readRegister(reg, info->initreg[i]);
        registerWrite(run, reg, info->initreg[i], info->initand[i], info->initor[i]);
    }
    delay(run, kSettleMilliseconds);
    s.cflag = flag;
    s.creg = reg;
    s.crom = rom;
    // info is kept by pointer and used again on closing, so it must stay valid until then.
    s.cinfo = info;
    s.writeEnabled = false;
    *romOut = rom;
    *regOut = reg;
    addExitHook(run, closeOnExit);
    return nullptr;
}

}  // namespace

// A zero andMask writes orValue without reading the register first. Otherwise the bits under
// andMask survive: 0x12345678 with mask 0xFFFF0000 and value 1 becomes 0x12340001, and the value
// read stays in tmd.
void registerWrite(Run& run, RegView reg, WORD offset, DWORD andMask, DWORD orValue) {
    if (andMask == 0) {
        writeRegister(reg, offset, orValue);
        return;
    }
    run.ati.tmd = readRegister(reg, offset);
    writeRegister(reg, offset, (run.ati.tmd & andMask) | orValue);
}

void closeAdapter(Run& run) {
    AtiState& s = run.ati;
    if (s.cflag == 0) return;
    ASICINFO* info = s.cinfo;
    const RegView reg = s.creg;
    for (int i = 0; i < info->ninit; ++i) {
        // Works from the value saved at opening, not the current one: saved 0x35 with mask 0xF0
        // and value 0x02 gives 0x32. A zero mask skips the register.
        if (info->initand2[i] != 0)
            writeRegister(reg, info->initreg[i], (info->initval[i] & info->initand2[i]) | info->initor2[i]);
    }
    for (int i = 0; i < info->nend; ++i) registerWrite(run, reg, info->endreg[i], info->endand[i], info->endor[i]);
    delay(run, kSettleMilliseconds);
    RomUnmap(run, s.crom);
    RomUnmap(run, reg);
    // The base addresses go back only after the register writes are done and both views are
    // unmapped, because the ROM view may lie at the address that BAR0 takes again here.
    PCI_wd(run, s.cbn, s.cdn, kCfgExpansionRom, s.raddr);
    PCI_wd(run, s.cbn, s.cdn, kCfgBar0, s.maddr);
    PCI_ww(run, s.cbn, s.cdn, kCfgCommand, s.command);
    s.cflag = 0;
    s.creg = RegView();
    s.crom = ByteView();
    s.cinfo = nullptr;
    s.writeEnabled = false;
}

const char* SetupAccess(Run& run, BYTE bn, BYTE dn, ASICINFO* info, RegView* reg, ByteView* rom, DWORD flag) {
    if (flag == kAccessClose) {
        closeAdapter(run);
        return nullptr;
    }
    // Refusing here protects the saved state of the open adapter, which a second open would
    // overwrite.
    if (run.ati.cflag != 0) return kAlreadyOpen;
    return open(run, bn, dn, info, reg, rom, flag);
}

void RomWriteEnable(Run& run, RegView reg, ASICINFO* info) {
    if (info->nenable == 0) {
        writeRegister(reg, kRegRomWriteEnable, readRegister(reg, kRegRomWriteEnable) | kRomWriteEnableBit);
    } else {
        for (int i = 0; i < info->nenable; ++i) registerWrite(run, reg, info->enreg[i], info->enand[i], info->enor[i]);
    }
    run.ati.writeEnabled = true;
}

void RomWriteDisable(Run& run, RegView reg, ASICINFO* info) {
    if (info->ndisable == 0) {
        writeRegister(reg, kRegRomWriteEnable, readRegister(reg, kRegRomWriteEnable) & ~kRomWriteEnableBit);
    } else {
        for (int i = 0; i < info->ndisable; ++i)
            registerWrite(run, reg, info->disreg[i], info->disand[i], info->disor[i]);
    }
    run.ati.writeEnabled = false;
}

// Returns the index into bus and dev, not a PCI address, of the first adapter that opens for
// programming, or 0xFFFF when none does. The adapter is closed again, so the caller has to open it
// itself. While another adapter is open, each try is refused and the result is 0xFFFF.
WORD GetDefBnDn(Run& run) {
    AtiState& s = run.ati;
    for (WORD i = 0; i < s.na; ++i) {
        if (s.asictype[i] >= run.config.nasic) continue;  // no definition to open it with
        RegView reg;
        ByteView rom;
        if (SetupAccess(run, s.bus[i], s.dev[i], &run.config.asicinfo[s.asictype[i]], &reg, &rom, kAccessProgram) ==
            nullptr) {
            SetupAccess(run, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
            return i;
        }
    }
    return 0xFFFF;
}

// A result of 0 means the code is not listed; 8, 13 and 14 lie between listed codes but give 0.
DWORD Get_RomSFSize(WORD romid) {
    switch (romid) {
    case 5:
    case 15:
        return kSerialFlash128K;
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        return kSerialFlash64K;
    default:
        return 0;
    }
}

unsigned romStrapCode(RegView reg) {
    return (readRegister(reg, kRegRomStrap) >> kRomStrapShift) & kRomStrapMask;
}

}  // namespace vorlex

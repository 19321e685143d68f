// ATI adapter discovery: the adapter table, the ROM-kind probe, the boot-device test and the
// chip identification.
#pragma once

#include "app/flashrom.h"

namespace vorlex {

struct Run;

inline constexpr int kRomStrapCodes = 16;
// The names of the ROM strap codes.
extern const char* const SRomType[kRomStrapCodes];
// Whether a strap code names a parallel ROM (its name is "No ROM" or "Parallel").
bool strapIsParallel(unsigned romid);
bool strapIsParallelEntry(unsigned romid);  // named "Parallel"
bool strapIsNoRomEntry(unsigned romid);     // named "No ROM"

// Rebuilds the adapter table.
void FindAdapter(Run& run);
// 1 for a parallel ROM, 0 for a serial one; also stored in rtype.
int CheckParSer(Run& run, BYTE bn, BYTE dn);
// 1 when the device is an enabled ATI VGA controller; sets device_id.
BYTE find_active_device(Run& run, BYTE pci_bn, BYTE pci_dn);
// Fills chip_type, chip_version, chip_minor, chip_privateid.
void read_hwchipid(Run& run, BYTE pci_bn, BYTE pci_dn);

// The definition of adapter n, or null after printing why the adapter cannot be used (no
// definition of its ROM kind in the configuration file).
ASICINFO* adapterDefinition(Run& run, int n);

}  // namespace vorlex

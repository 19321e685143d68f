// Identification of the serial part behind the controller.
#include "app/run.h"
#include "ati/sflash.h"
#include "ati/sflash_ops.h"

namespace vorlex {
namespace {

constexpr BYTE kMakerAtmel = 0x1F;   // first answer to 0x15
constexpr BYTE kMakerPmc = 0x9D;     // fourth byte after 0xAB
constexpr BYTE kMakerSst = 0xBF;
constexpr BYTE kNoMaker = 0x00;      // a part that answers 0xAB with 0: the ST type
constexpr BYTE kDevicePm25LV512 = 0x7B;
constexpr BYTE kDevicePm25LV010 = 0x7C;
constexpr BYTE kDeviceSst25VF512 = 0x48;
constexpr DWORD kMakerByteAfterAb = 3;  // three bytes clock back before the signature

}  // namespace

bool SFIdentify(Run& run, RegView reg32, ByteView rom, int& romid) {
    SfPort port = sfOpen(reg32, rom);
    sfOp(port, kSfOpReadStatus);
    sfInstr(port, kSpiReadId);
    if (rom[0] == kMakerAtmel) {
        romid = kRomAt25F512;
    } else {
        sfOp(port, kSfOpReadStatus);
        sfInstr(port, kSpiReleaseId);
        for (DWORD k = 0; k < kMakerByteAfterAb; ++k) (void)static_cast<BYTE>(rom[k]);
        const BYTE maker = rom[kMakerByteAfterAb];
        if (maker == kMakerPmc) {
            const BYTE device = rom[kMakerByteAfterAb + 1];
            romid = device == kDevicePm25LV512   ? kRomPm25LV512
                    : device == kDevicePm25LV010 ? kRomPm25LV010
                                                 : kRomPmcOther;
        } else if (maker == kMakerSst) {
            if (rom[kMakerByteAfterAb + 1] == kDeviceSst25VF512) romid = kRomSst25VF512;
        } else if (maker == kNoMaker) {
            romid = kRomM25P05Id;
        }
    }
    const char* busy = sfPartWait(run, port, kSfLimit5s, kSfStatusBusy, true, "busy");
    sfRestore(port);
    sfOp(port, kSfOpReadMode);
    return busy == nullptr;
}

}  // namespace vorlex

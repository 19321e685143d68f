/*
 * Translates flash addresses and data for the board's wiring and looks up parts by id. RomRemap
 * fills four 256-entry tables in the run's state; remappedOffset and the flash reads and writes
 * only index them, so it has to run before them and again when the wiring changes.
 */
#include "ati/rom_driver.h"

#include "app/run.h"

namespace vorlex {
namespace {

// The remapped board, as single-bit masks: flash data bit k is bus bit of kDataRemap[k]'s
// position, flash address bit k the window bit of kAddressRemap[k].
constexpr BYTE kDataRemap[8] = {0x01, 0x02, 0x04, 0x10, 0x20, 0x40, 0x80, 0x08};
constexpr WORD kAddressRemap[16] = {0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x1000,
                                    0x4000, 0x2000, 0x0001, 0x0100, 0x8000, 0x0400, 0x0800, 0x0200};

}  // namespace

void RomRemap(Run& run, DWORD remap) {
    AtiState& s = run.ati;
    for (unsigned i = 0; i < 256; ++i) {
        if (remap == 0) {
            s.WrData[i] = s.RdData[i] = static_cast<BYTE>(i);
            s.LoAddr[i] = static_cast<WORD>(i);
            s.HiAddr[i] = static_cast<WORD>(i << 8);
            continue;
        }
        unsigned wr = 0, rd = 0, lo = 0, hi = 0;
        for (unsigned k = 0; k < 8; ++k) {
            // WrData and RdData undo each other: 0x08 matches kDataRemap[7], so WrData[0x08] is
            // 0x80, and RdData[0x80] is 0x08 again.
            if (kDataRemap[k] & i) wr |= 1u << k;
            if (i >> k & 1) rd |= kDataRemap[k];
        }
        for (unsigned k = 0; k < 16; ++k) {
            // For address 0x5555, LoAddr[0x55] is 0x042A and HiAddr[0x55] is 0x2980, together the
            // window offset 0x2DAA.
            if (kAddressRemap[k] & i) lo |= 1u << k;
            if (kAddressRemap[k] & (i << 8)) hi |= 1u << k;
        }
        s.WrData[i] = static_cast<BYTE>(wr);
        s.RdData[i] = static_cast<BYTE>(rd);
        s.LoAddr[i] = static_cast<WORD>(lo);
        s.HiAddr[i] = static_cast<WORD>(hi);
    }
    s.ReMap = remap;
}

DWORD remappedOffset(Run& run, DWORD a) {
    const AtiState& s = run.ati;
    // The two halves can be looked up apart and ORed because no two address bits land on the same
    // window bit. Address bits above 15 are dropped.
    return static_cast<DWORD>(s.LoAddr[a & 0xFF] | s.HiAddr[a >> 8 & 0xFF]);
}

const char* RomType(Run& run, WORD id) {
    for (int i = 0; i < run.config.nrom; ++i)
        if (run.config.rominfo[static_cast<std::size_t>(i)].id == id) return run.config.rominfo[static_cast<std::size_t>(i)].desc;
    return nullptr;
}

DWORD RomSize(Run& run, WORD id) {
    for (int i = 0; i < run.config.nrom; ++i)
        if (run.config.rominfo[static_cast<std::size_t>(i)].id == id) return run.config.rominfo[static_cast<std::size_t>(i)].size;
    return 0;
}

// A 0 does not tell an unknown id from a byte-programmed part, whose entry has segment size 0 too.
DWORD RomSegSize(Run& run, WORD id) {
    for (int i = 0; i < run.config.nrom; ++i)
        if (run.config.rominfo[static_cast<std::size_t>(i)].id == id) return run.config.rominfo[static_cast<std::size_t>(i)].segsize;
    return 0;
}

}  // namespace vorlex

#include "ati/rom_identify.h"

#include <algorithm>
#include <vector>

#include "app/run.h"
#include "ati/rom_commands.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kWindowBytes = kRomWindowSize;
constexpr DWORD kQuietLimitUnits = 91;   // 1 s
constexpr DWORD kPageLimitUnits = 91;    // 1 s for a page to read back
constexpr unsigned kPollMs = 1;
constexpr DWORD kLow16 = 0xFFFF;
// Where the identification reads the maker and device codes, straight and inverted.
constexpr DWORD kMakerAt = 0x0000;
constexpr DWORD kDeviceAt = 0x0001;
constexpr DWORD kInvertedMakerAt = 0xFFFF;
constexpr DWORD kInvertedDeviceAt = 0xFFFE;

DWORD windowOffset(Run& run, DWORD x) { return (x & ~kLow16) | remappedOffset(run, x & kLow16); }

bool pageHolds(Run& run, ByteView rom, const BYTE* data, DWORD a, DWORD pageSize) {
    for (DWORD x = a; x < a + pageSize; ++x) {
        const DWORD o = windowOffset(run, x);
        if (rom[o] != data[o]) return false;
    }
    return true;
}

// What the identification reads from a part that ignored the sequence: the bytes of the ID
// addresses as they are.
WORD unansweredId(const BYTE* window, bool inverted) {
    if (inverted) return static_cast<WORD>(window[kInvertedDeviceAt] << 8 | window[kInvertedMakerAt]);
    return static_cast<WORD>(window[kDeviceAt] << 8 | window[kMakerAt]);
}

bool windowHolds(ByteView rom, const BYTE* data, DWORD size) { return RomCompare(rom, data, size) == size; }

}  // namespace

bool RomWaitQuiet(Run& run, ByteView rom) {
    const DWORD start = clock91(run);
    for (;;) {
        // A busy part toggles a status bit on every read.
        const BYTE first = rom[0];
        const BYTE second = rom[0];
        if (first == second) return true;
        if (clock91(run) - start > kQuietLimitUnits) return false;
        delay(run, kPollMs);
    }
}

bool RomRestorePages(Run& run, ByteView rom, const BYTE* data, DWORD size, DWORD pageSize) {
    if (pageSize == 0) return false;
    bool all = true;
    for (DWORD a = 0; a < size; a += pageSize) {
        if (pageHolds(run, rom, data, a, pageSize)) continue;
        jedecCommand(run, rom, kJedecByteProgram);
        for (DWORD x = a; x < a + pageSize; ++x) {
            const DWORD o = windowOffset(run, x);
            rom[o] = data[o];
        }
        const DWORD start = clock91(run);
        while (!pageHolds(run, rom, data, a, pageSize)) {
            if (clock91(run) - start > kPageLimitUnits) break;
            delay(run, kPollMs);
        }
        all = all && pageHolds(run, rom, data, a, pageSize);
    }
    return all;
}

WORD RomIdentify(Run& run, ByteView rom, bool inverted, bool* remapped) {
    if (remapped != nullptr) *remapped = false;
    std::vector<BYTE> before(kWindowBytes);
    for (DWORD i = 0; i < kWindowBytes; ++i) before[i] = rom[i];
    const auto identify = [&] { return inverted ? RomID_invert(run, rom) : RomID(run, rom); };
    RomRemap(run, 0);
    WORD id = identify();
    if (RomSize(run, id) != 0) return id;
    // The sequence may have started a write cycle in the part; it ignores commands until then.
    RomWaitQuiet(run, rom);
    // A part that answered something other than its own bytes and took nothing in is wired
    // straight and only missing from the table. The other wiring's sequence would reach it as
    // plain writes, into a page nobody could put back without knowing the part.
    if (id != unansweredId(before.data(), inverted) && windowHolds(rom, before.data(), kWindowBytes)) return id;
    RomRemap(run, 1);
    if (remapped != nullptr) *remapped = true;
    id = identify();
    // Only what the window shows can be compared and put back, and only in pages that end
    // within it: an entry's size or page size may reach past both.
    const DWORD size = std::min(RomSize(run, id), kWindowBytes);
    const DWORD pageSize = RomSegSize(run, id);
    if (size != 0 && pageSize != 0 && pageCoverEnd(size, pageSize) <= kWindowBytes &&
        RomCompare(rom, before.data(), size) != size) {
        RomWaitQuiet(run, rom);
        RomRestorePages(run, rom, before.data(), size, pageSize);
    }
    return id;
}

}  // namespace vorlex

#include "ati/rom_info.h"

#include <string>
#include <string_view>

#include "app/run.h"
#include "ati/maker_block.h"
#include "oprom/visible_text.h"
#include "platform/console.h"

namespace vorlex {
namespace {

// Names with Last give the highest offset at which a match may begin, while those with End lie one
// past their range.
constexpr DWORD kPcirSearchEnd = 0x400;
constexpr DWORD kMakerSearchLast = 0xFFFE;
constexpr DWORD kMarkerScanStart = 0x80;
constexpr DWORD kMarkerScanLast = 0x27F;
constexpr DWORD kSignOnStart = 0x80;
constexpr DWORD kSignOnEnd = 0x100;  // the sign-on area ends at 0xFF
constexpr DWORD kPartNumberScanLast = 0x2FF;
constexpr std::size_t kTextField = 128;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

constexpr WORD kDeviceRw17k = 0x5046;
constexpr WORD kDeviceRx = 0x5159;
constexpr WORD kDeviceRz29pn = 0x514C;

struct BuildName {
    const char* name;
    const char* version;
};
// Row order links name to version, because scan returns an index that picks the row. A new row
// also needs its name in the list fallbackByDevice passes, at the same position.
constexpr BuildName kRz29pnBuilds[] = {
    {"wuvoz3bk.002", "\nBIOS version: 0.1\n"}, {"wuvoz3bk.tl4", "\nBIOS version: F1\n"},
    {"wuvoz3bk.tl5", "\nBIOS version: F2\n"},  {"wuvoz3bk.tl7", "\nBIOS version: F3\n"},
    {"wuvoz3bk.tl8", "\nBIOS version: F4\n"},  {"wuvoz3bk.f01", "\nBIOS version: F5\n"},
};

// A copy of the ROM window.
using Image = std::vector<BYTE>;

// The first position from..last where one of the texts stands whole; the index of that text
// in found (-1 when none does), the first of them where two stand at the same place. Each
// text is looked for with the library's search: the maker block's scan covers 64 KiB.
DWORD scan(const Image& rom, DWORD from, DWORD last, std::initializer_list<const char*> texts, int& found) {
    // When nothing matches this stays -1 and the returned 0 is not a position, so callers must
    // test found first.
    found = -1;
    DWORD first = 0;
    const std::string_view bytes(reinterpret_cast<const char*>(rom.data()), rom.size());
    int i = 0;
    for (const char* t : texts) {
        const std::size_t at = from < bytes.size() ? bytes.find(t, from) : std::string_view::npos;
        // last limits where a match starts, not where it ends: with last 0x27F, a four-character
        // text that starts at 0x27F still counts.
        if (at != std::string_view::npos && at <= last && (found < 0 || at < first)) {
            first = static_cast<DWORD>(at);
            found = i;
        }
        ++i;
    }
    return first;
}

// Up to kTextField characters from at, stopping at a zero byte.
std::string textFrom(const Image& rom, DWORD at) {
    std::string text;
    for (DWORD i = at; i < rom.size() && text.size() < kTextField && rom[i] != 0; ++i)
        text.push_back(static_cast<char>(rom[i]));
    return text;
}

// haveDevice guards the comparisons because device is just a filler 0 when no PCIR text was found;
// that case ends in the UNKNOWN lines.
void fallbackByDevice(Run& run, const Image& rom, bool haveDevice, WORD device) {
    int found = -1;
    if (haveDevice && device == kDeviceRw17k) {
        cputs(run, "VGA card Model name: RW17K\n");
        cputs(run, "\nBIOS version: 1.0\n");
    } else if (haveDevice && device == kDeviceRx) {
        scan(rom, kMarkerScanStart, kMarkerScanLast, {"4x16", "8x16"}, found);
        if (found == 0) {
            cputs(run, "VGA card Model name: RX17KM\n");
            cputs(run, "\nBIOS version: 1.0\n");
        } else if (found == 1) {
            cputs(run, "VGA card Model name: RX29KM\n");
            scan(rom, kMarkerScanStart, kMarkerScanLast, {"$RX29KM"}, found);
            cputs(run, found == 0 ? "\nBIOS version: 1.1\n" : "\nBIOS version: 1.0\n");
        }
    } else if (haveDevice && device == kDeviceRz29pn) {
        cputs(run, "VGA card Model name: RZ29PN\n");
        scan(rom, kMarkerScanStart, kMarkerScanLast,
             {kRz29pnBuilds[0].name, kRz29pnBuilds[1].name, kRz29pnBuilds[2].name, kRz29pnBuilds[3].name,
              kRz29pnBuilds[4].name, kRz29pnBuilds[5].name},
             found);
        cputs(run, found >= 0 ? kRz29pnBuilds[found].version : "\nBIOS version: UNKNOWN\n");
    } else {
        cputs(run, "VGA card Model name: UNKNOWN\n");
        cputs(run, "\nBIOS version: UNKNOWN\n");
    }
}

}  // namespace

void printRomInfo(Run& run, const Image& rom) {
    int found = -1;
    const DWORD pcir = scan(rom, 0, kPcirSearchEnd - 1, {"PCIR"}, found);
    const bool haveDevice = found == 0;
    const WORD device = haveDevice ? static_cast<WORD>(rom[pcir + kPciDataDeviceId] |
                                                       rom[pcir + kPciDataDeviceId + 1] << 8)
                                   : 0;
    const DWORD block = scan(rom, kMakerBlockSearchStart, kMakerSearchLast, {kMakerSignature}, found);
    if (found == 0) {
        const MakerInfo maker = readMakerBlock(rom.data() + block);
        cprintf(run, "\nVGA card Model name: %s\n", oprom::visibleText(maker.modelName).c_str());
        cprintf(run, "\nBIOS version: %s\n", oprom::visibleText(oprom::makerVersionText(maker)).c_str());
    } else {
        fallbackByDevice(run, rom, haveDevice, device);
    }

    DWORD skip = 0;
    if (rom[kSignOnStart + 2] == ' ') skip = 3;
    if (rom[kSignOnStart] == kCarriageReturn && rom[kSignOnStart + 1] == kLineFeed) skip = 2;
    std::string signOn;
    for (DWORD i = kSignOnStart + skip; i < kSignOnEnd; ++i) signOn.push_back(static_cast<char>(rom[i]));
    signOn = signOn.c_str();  // the field is printed up to its first zero byte

    const DWORD partAt = scan(rom, kSignOnStart, kPartNumberScanLast, {"113"}, found);
    if (found == 0) {
        std::string partNumber = textFrom(rom, partAt);
        partNumber = partNumber.substr(0, partNumber.find(' '));
        const DWORD oemAt = scan(rom, kSignOnStart, kPartNumberScanLast, {"KQ-", "WM-"}, found);
        const std::string oem = found >= 0 ? textFrom(rom, oemAt) : signOn;
        cprintf(run, "\nPart Number: %s", oprom::visibleText(partNumber).c_str());
        cprintf(run, "\n\nOEM message: %s", oprom::visibleText(oem).c_str());
    } else {
        cprintf(run, "\nSign on message: %s", oprom::visibleText(signOn).c_str());
    }
}

void printRomChecksum(Run& run, DWORD sum) {
    // Only the low 16 bits are shown: a sum of 0x12345 prints as 2345.
    cprintf(run, "\nROM Check Sum (fill unused with ffh) = %04X\n", sum & 0xFFFFu);
}

}  // namespace vorlex

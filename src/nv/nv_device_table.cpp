// The chip table. Most names are generated from a family name and the device id; the rows
// listed by name below carry the names the chips are known by (kept exactly as they are
// known, unbalanced parentheses included).
#include "nv/nv_device_table.h"

#include <string_view>

namespace vorlex {
namespace {

// A run of device ids whose names are generated: "<family> (<id as 3 hex digits>h)". A later
// run overrides an earlier one; a run without a family only makes room for its named rows.
struct IdRun {
    // Both ends are inclusive: 0x0040 to 0x004F gives 16 ids. Runs may overlap, and order in the
    // array then decides: 0x0334 is first named "NV35 (334h)" and then replaced by "NV38 (334h)".
    std::uint16_t first;
    std::uint16_t last;
    const char* family;
};

// A name given to one device id in place of the generated one. The id may also lie outside every
// run, as 0x0020 does, and the row then adds the chip to the table by itself.
struct NamedRow {
    std::uint16_t id;
    const char* name;
    // Left out for a supported chip. A row that gives 0 still gets a table entry, but one that is
    // never searched for.
    std::int32_t ok = 1;
};

// These rows hold no device, so the first real chip, 0x0020, lands in row 4.
constexpr std::size_t kPlaceholderRows = 4;  // rows 0..3: "NV0" to "NV3", no ids

// The order matters only where runs overlap, so the one-id NV38 run must stay after the NV35 run
// that contains it. The finished table is sorted by id whatever the order here.
constexpr IdRun kRuns[] = {
    {0x0040, 0x004F, "NV40"},  {0x00C0, 0x00CF, "NV41"},  {0x00F0, 0x00FF, "BR02"},
    {0x0120, 0x012F, "NV42"},  {0x0130, 0x013F, "NV4C"},  {0x0140, 0x014F, "NV43"},
    {0x0160, 0x016F, "NV44"},  {0x0170, 0x017F, "GeForce4 MX"},
    {0x0180, 0x018F, "NV18"},  {0x0190, 0x019F, "NV50"},  {0x01D0, 0x01DF, "NV46"},
    {0x0200, 0x020F, "NV20"},  {0x0210, 0x021F, "NV48"},  {0x0220, 0x022F, "NV44A"},
    {0x0230, 0x023F, "NV46A"}, {0x0240, 0x024F, "NV4D"},  {0x0250, 0x025F, "NV25"},
    {0x0280, 0x028F, "NV28"},  {0x02E0, 0x02E7, "BR02-A04"},
    {0x0300, 0x030F, "NV30"},  {0x0310, 0x031F, "NV31"},  {0x0320, 0x032F, "NV34"},
    {0x0330, 0x033F, "NV35"},  {0x0334, 0x0334, "NV38"},  {0x0340, 0x034F, "NV36"},
};

// Adding an id that no run covers adds a table row, so kDeviceTableRows must grow with it; naming
// an id inside a run leaves the count alone.
constexpr NamedRow kNamedRows[] = {
    {0x0020, "TNT"}, {0x0028, "TNT2"}, {0x0029, "Ultra TNT2"},
    {0x002A, "TNT2(Unk)", 0}, {0x002B, "TNT2(Unk)", 0}, {0x002C, "Vanta"},
    {0x002D, "TNT2 M64"}, {0x002E, "Vanta(unk)", 0}, {0x002F, "Vanta(unk)", 0},
    {0x00A0, "Aladdin TNT2"}, {0x00A1, "Aladdin TNT2"}, {0x00A2, "Aladdin TNT2"},
    {0x00A3, "Aladdin TNT2"},
    {0x00C1, "GeForce 6800"}, {0x00C8, "NV41M"}, {0x00C9, "NV41M"}, {0x00CC, "NV41GLM"},
    {0x00CE, "NV41GL"},
    {0x00F0, "Device ID 0x00F0"}, {0x00F1, "Device ID 0x00F1"}, {0x00F8, "Quadro FX 3400"},
    {0x00F9, "GeForce 6800 Series GPU"}, {0x00FA, "GeForce PCX 5750"},
    {0x00FB, "GeForce PCX 5900"}, {0x00FC, "GeForce PCX 5300"},
    {0x00FD, "Quadro PCI-E Series"}, {0x00FE, "Quadro FX 1300"}, {0x00FF, "GeForce PCX 4300"},
    {0x0100, "GeForce256"}, {0x0101, "GeForce256DDR"}, {0x0102, "NV10(ID2)", 0},
    {0x0103, "Quadro"},
    {0x0110, "GeForce2 MX/MX 400"}, {0x0111, "GeForce2 MX 100/200"}, {0x0112, "GeForce2 Go"},
    {0x0113, "Quadro2 MXR/EX/Go"},
    {0x0141, "NV43(GeForce 6600)"}, {0x014B, "NV43GL"}, {0x014C, "NV43GL"},
    {0x014D, "NV43GL"}, {0x014E, "NV43GL"},
    {0x0150, "GeForce2 GTS/GeForce2 Pro"}, {0x0151, "GeForce2 Ti"},
    {0x0152, "GeForce2 Ultra"}, {0x0153, "Quadro2 Pro"},
    {0x0160, "MEP44"}, {0x0166, "NV43M"},
    {0x0170, "GeForce4 MX 460"}, {0x0171, "GeForce4 MX 440"}, {0x0172, "GeForce4 MX 420"},
    {0x0173, "GeForce4 MX 440-SE"}, {0x0174, "GeForce4 440 Go"}, {0x0175, "GeForce4 420 Go"},
    {0x0176, "GeForce4 420 Go 32M"}, {0x0177, "GeForce4 460 Go"},
    {0x0178, "Quadro4 550 XGL"}, {0x0179, "GeForce4 440 Go 64M"}, {0x017A, "Quadro NVS"},
    {0x017C, "Quadro4 500 GoGL"}, {0x017D, "GeForce4 410 Go 16M"},
    {0x0181, "NV18(GeForce4)"}, {0x0182, "NV18(GeForce4 MX 440SE)"},
    {0x0183, "NV18(GeForce4 MX 420)"}, {0x0186, "NV18 (GeForce4 448 Go)"},
    {0x0187, "NV18 (GeForce4 488 Go)"}, {0x0188, "NV18 (Quadro4 580 XGL)"},
    {0x018A, "NV18 (Quadro NVS)"}, {0x018B, "NV18 (Quadro4 380 XGL)"},
    {0x0200, "NV20(GeForce3)"}, {0x0201, "NV20(GF3 Ti200)"}, {0x0202, "NV20(GF3 Ti500)"},
    {0x0206, "NV20 (GeForce4 4200 Go)"}, {0x0208, "NV20 (Quadro4 980 XGL)"},
    {0x0209, "NV20 (Quadro4 780 XGL)"}, {0x020C, "NV20 (Quadro4 700 GoGL)"},
    {0x0250, "NV25 (GeForce4 Ti 4600)"}, {0x0251, "NV25 (GeForce4 Ti 4400)"},
    {0x0253, "NV25 (GeForce4 Ti 4200)"}, {0x0258, "NV25 (Quadro4 900 XGL)"},
    {0x0259, "NV25 (Quadro4 750 XGL)"}, {0x025B, "NV25 (Quadro4 700 XGL)"},
    {0x0280, "NV28 (GeForce4 Ti 4800)"}, {0x0281, "NV28 (GeForce4 Ti 4200)"},
    {0x0282, "NV28 (GeForce4 Ti 4800 SE)"}, {0x0283, "NV28 (NV28 (283h))"},
    {0x0284, "NV28 (NV28 (284h)"}, {0x0285, "NV28 (NV28 (285h))"},
    {0x0286, "NV28 (GeForce4 4200 Go)"}, {0x0288, "NV28 (Quadro4 980 XGL)"},
    {0x0289, "NV28 (Quadro4 780 XGL)"}, {0x028C, "NV28 (Quadro4 700 GoGL)"},
    {0x0300, "NV30 (NV30M)"}, {0x0301, "NV30 (GeForce FX 5800 Ultra)"},
    {0x0302, "NV30 (GeForce FX 5800)"}, {0x0308, "NV30 (Quadro FX 2000)"},
    {0x0309, "NV30 (Quadro FX 1000)"}, {0x030A, "NV30 (ICE FX 2000)"},
    {0x0311, "NV31 (GeForce FX 5600 Ultra"}, {0x0312, "NV31 (GeForce FX 5600)"},
    {0x0314, "NV31 (GeForce FX 5600SE)"}, {0x0316, "NV31 (NV31M)"},
    {0x0317, "NV31 (NV31M Pro)"}, {0x0318, "NV31 (NV31GL)"}, {0x0319, "NV31 (NV31GL)"},
    {0x031A, "NV31 (GeForce FX Go5600)"}, {0x031B, "NV31 (GeForce FX Go5650)"},
    {0x031C, "NV31 (Quadro FX Go700)"}, {0x031D, "NV31 (NV31GLM)"},
    {0x031E, "NV31 (NV31GLM Pro)"}, {0x031F, "NV31 (NV31GLM Pro)"},
    {0x0321, "NV34 (GeForce FX 5200 Ultra"}, {0x0322, "NV34 (GeForce FX 5200)"},
    {0x0323, "NV34 (GeForce FX 5200SE)"}, {0x0324, "NV34 (GeForce FX Go5200)"},
    {0x0325, "NV34 (GeForce FX Go5250)"}, {0x0328, "NV34 (GeForce FX Go5200 32M/64M)"},
    {0x0329, "NV34 (NV34MAP)"}, {0x032A, "NV34 (NV34GL ,32Ah)"},
    {0x032B, "NV34 (Quadro FX 500)"}, {0x032C, "NV34 (NV34GLM)"},
    {0x032D, "NV34 (GeForce FX Go5100)"}, {0x032F, "NV34 (NV34GL)"},
    {0x0330, "NV35 (GeForce FX 5900 Ultra)"}, {0x0331, "NV35 (GeForce FX 5900"},
    {0x0333, "NV38 (NV38-U (333h)"}, {0x0338, "NV35 (Quadro FX 3000)"},
    {0x0341, "NV36 (GeForce 5700"}, {0x0347, "NV36 (NV36M ,347h)"},
    {0x0348, "NV36 (NV36M ,348h)"}, {0x0349, "NV36 (NV36M Pro ,349h)"},
    {0x034B, "NV36 (NV36MAP ,34B)"}, {0x034C, "NV36 (NV36GLM ,34Ch)"},
    {0x034E, "NV36 (NV36GL ,34Eh)"}, {0x034F, "NV36 (NV36GL ,34Fh)"},
};

// Device ids run from 0x0020 to 0x034F; a slot per id while the table is built.
constexpr std::uint16_t kFirstId = 0x0020;
constexpr std::uint16_t kLastId = 0x034F;
// 0x034F - 0x0020 + 1 = 816 slots, indexed by id - kFirstId. An id outside this range would index
// past the array, which constant evaluation rejects, so a new chip beyond either end needs the
// bounds moved first.
constexpr std::size_t kIdSlots = kLastId - kFirstId + 1;

// The state of one device id during the build. Slots that are still not present at the end are
// skipped, so gaps between the runs take no table rows.
struct Slot {
    bool present = false;
    std::int32_t ok = 1;
    char name[kChipNameLength] = {};
};

// Fills the whole field, with zeros after the text, so a short name leaves no tail of the longer
// one it replaces: "MEP44" over "NV44 (160h)". A text of exactly 32 characters leaves no
// terminator.
constexpr void setName(char (&field)[kChipNameLength], std::string_view text) {
    // A name longer than the field would be cut silently; the checks below rule that out.
    for (std::size_t i = 0; i < kChipNameLength; ++i) field[i] = i < text.size() ? text[i] : '\0';
}

// Counts the characters before the terminator.
constexpr std::size_t textLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Family "NV46" and id 0x01D5 give "NV46 (1D5h)". The suffix adds 7 characters to the family, so
// the longest one here, "GeForce4 MX", makes 18 of the 32 available.
constexpr void setGeneratedName(char (&field)[kChipNameLength], const char* family, std::uint16_t id) {
    constexpr char kHex[] = "0123456789ABCDEF";
    char text[kChipNameLength + 1] = {};
    std::size_t n = 0;
    for (std::size_t i = 0; family[i] != '\0'; ++i) text[n++] = family[i];
    text[n++] = ' ';
    text[n++] = '(';
    // Three digits are enough because no id exceeds 0x034F; a fourth hex digit would be dropped.
    text[n++] = kHex[(id >> 8) & 0xF];
    text[n++] = kHex[(id >> 4) & 0xF];
    text[n++] = kHex[id & 0xF];
    text[n++] = 'h';
    text[n++] = ')';
    setName(field, std::string_view(text, n));
}

// Runs at compile time, through the constinit table below, so reaching any throw here stops the
// build instead of raising an exception in the program. Collecting the names in one slot per id
// first settles duplicates, then a single pass packs the used slots in ascending id order.
constexpr std::array<TX_PCIDEVINFO, kDeviceTableRows> buildDeviceTable() {
    std::array<Slot, kIdSlots> slots{};
    for (const IdRun& run : kRuns) {
        // The counter is wider than the ids, so a run ending at 0xFFFF could not wrap it round and
        // loop forever.
        for (std::uint32_t id = run.first; id <= run.last; ++id) {
            Slot& s = slots[id - kFirstId];
            s.present = true;
            setGeneratedName(s.name, run.family, static_cast<std::uint16_t>(id));
        }
    }
    // Must follow the runs, since the later write wins: 0x0333 goes from "NV35 (333h)" to "NV38
    // (NV38-U (333h)".
    for (const NamedRow& row : kNamedRows) {
        // Exactly 32 characters is allowed, and "NV34 (GeForce FX Go5200 32M/64M)" uses them all.
        if (textLength(row.name) > kChipNameLength) throw "chip name longer than its field";
        Slot& s = slots[row.id - kFirstId];
        s.present = true;
        s.ok = row.ok;
        setName(s.name, row.name);
    }

    std::array<TX_PCIDEVINFO, kDeviceTableRows> table{};
    std::size_t row = 0;
    for (; row < kPlaceholderRows; ++row) {
        table[row] = TX_PCIDEVINFO{0, 0, 0, {}};
        // A single digit is appended, which holds for row numbers up to 9.
        const char placeholder[] = {'N', 'V', static_cast<char>('0' + row), '\0'};
        setName(table[row].name, placeholder);
    }
    for (std::size_t i = 0; i < kIdSlots; ++i) {
        if (!slots[i].present) continue;
        // Tested before the row is taken, so the table is never written past its end.
        if (row == kDeviceTableRows) throw "more chips than table rows";
        TX_PCIDEVINFO& entry = table[row++];
        entry.vendID = kNvidiaVendorId;
        entry.devID = static_cast<std::uint32_t>(kFirstId + i);
        entry.OK = slots[i].ok;
        for (std::size_t c = 0; c < kChipNameLength; ++c) entry.name[c] = slots[i].name[c];
    }
    // With the test in the loop this makes the count exact. The runs cover 376 different ids, 25
    // named rows lie outside them, and the 4 placeholders bring the total to 405.
    if (row != kDeviceTableRows) throw "fewer chips than table rows";
    return table;
}

}  // namespace

// constinit makes the compiler refuse a table it cannot build in advance, so the table is complete
// before any start-up code of other files reads it. The extern declaration in the header gives
// this const object external linkage.
constinit const std::array<TX_PCIDEVINFO, kDeviceTableRows> device = buildDeviceTable();

}  // namespace vorlex

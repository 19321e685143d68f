// The chip table is data the program searches and prints: its shape is checked here row by
// row against the rules it is built from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "nv/nv_device_table.h"

namespace vorlex {
namespace {

// The length is bounded by the field because a name may fill it completely and then has no
// terminator.
std::string nameOf(const TX_PCIDEVINFO& row) { return std::string(row.name, strnlen(row.name, kChipNameLength)); }

// Starts at row 4 because the first four rows are placeholders with ID 0. An ID that is not in the
// table gives nullptr, and so does 0.
const TX_PCIDEVINFO* rowFor(std::uint32_t id) {
    for (std::size_t i = 4; i < device.size(); ++i)
        if (device[i].devID == id) return &device[i];
    return nullptr;
}

TEST(ChipTable, PlaceholdersThenAscendingNvidiaIds) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device[i].vendID, 0u);
        EXPECT_EQ(device[i].devID, 0u);
        EXPECT_EQ(device[i].OK, 0);
        EXPECT_EQ(nameOf(device[i]), "NV" + std::to_string(i));
    }
    EXPECT_EQ(device[4].devID, 0x0020u);
    // Row 404 is the last one: four placeholders and 401 NVIDIA rows.
    EXPECT_EQ(device[404].devID, 0x034Fu);
    for (std::size_t i = 4; i < device.size(); ++i) {
        EXPECT_EQ(device[i].vendID, 0x10DEu) << i;
        // Row 4 is skipped since the row before it is a placeholder. The strict comparison also
        // rules out two rows with the same ID.
        if (i > 4) {
            EXPECT_LT(device[i - 1].devID, device[i].devID) << i;
        }
    }
}

TEST(ChipTable, UnsupportedRowsAreExactlyTheFiveKnownOnes) {
    std::set<std::uint32_t> unsupported;
    int supported = 0;
    for (std::size_t i = 4; i < device.size(); ++i) {
        if (device[i].OK == 1) ++supported;
        else {
            // A row that is not supported must hold exactly 0, not just something other than 1.
            EXPECT_EQ(device[i].OK, 0);
            unsupported.insert(device[i].devID);
        }
    }
    // With the five unsupported rows this makes 401, the number of IDs the range test below
    // expects.
    EXPECT_EQ(supported, 396);
    EXPECT_EQ(unsupported, (std::set<std::uint32_t>{0x002A, 0x002B, 0x002E, 0x002F, 0x0102}));
}

// Which ids exist: sixteen-id ranges are complete, the small ones hold only their own ids.
TEST(ChipTable, IdRangesAreCompleteAndNothingElseIsThere) {
    // Each value is the first of sixteen IDs; 0x0320, for example, stands for 0x0320 to 0x032F.
    const std::uint32_t fullRanges[] = {0x0040, 0x00C0, 0x00F0, 0x0120, 0x0130, 0x0140, 0x0160, 0x0170,
                                        0x0180, 0x0190, 0x01D0, 0x0200, 0x0210, 0x0220, 0x0230, 0x0240,
                                        0x0250, 0x0280, 0x0300, 0x0310, 0x0320, 0x0330, 0x0340};
    std::set<std::uint32_t> expected = {0x20, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
                                        0xA0, 0xA1, 0xA2, 0xA3, 0x100, 0x101, 0x102, 0x103,
                                        0x110, 0x111, 0x112, 0x113, 0x150, 0x151, 0x152, 0x153};
    for (std::uint32_t first : fullRanges)
        for (std::uint32_t id = first; id < first + 16; ++id) expected.insert(id);
    // This range stops after eight IDs, so 0x02E8 to 0x02EF must be absent.
    for (std::uint32_t id = 0x2E0; id <= 0x2E7; ++id) expected.insert(id);
    std::set<std::uint32_t> actual;
    for (std::size_t i = 4; i < device.size(); ++i) actual.insert(device[i].devID);
    // Comparing sets catches both missing and extra IDs. A repeated ID would vanish in the set,
    // but the ascending order test catches that.
    EXPECT_EQ(actual, expected);
}

struct NameCase {
    std::uint32_t id;
    const char* name;
};

TEST(ChipTable, GeneratedAndListedNames) {
    // The names are pinned letter by letter, as they appear in program output. Brackets are part
    // of that: 0x0283 ends in "(283h))" while 0x0284 ends in "(284h)".
    const NameCase cases[] = {
        {0x0040, "NV40 (040h)"},           {0x028A, "NV28 (28Ah)"},
        {0x004F, "NV40 (04Fh)"},           {0x00C0, "NV41 (0C0h)"},
        {0x00C1, "GeForce 6800"},          {0x00F2, "BR02 (0F2h)"},
        {0x00F0, "Device ID 0x00F0"},      {0x017B, "GeForce4 MX (17Bh)"},
        {0x017E, "GeForce4 MX (17Eh)"},    {0x02E7, "BR02-A04 (2E7h)"},
        {0x0334, "NV38 (334h)"},           {0x0335, "NV35 (335h)"},
        {0x0333, "NV38 (NV38-U (333h)"},   {0x0284, "NV28 (NV28 (284h)"},
        {0x0283, "NV28 (NV28 (283h))"},    {0x0311, "NV31 (GeForce FX 5600 Ultra"},
        {0x0322, "NV34 (GeForce FX 5200)"}, {0x014D, "NV43GL"},
        {0x0220, "NV44A (220h)"},          {0x002A, "TNT2(Unk)"},
        {0x0102, "NV10(ID2)"},             {0x034B, "NV36 (NV36MAP ,34B)"},
        {0x01DF, "NV46 (1DFh)"},           {0x00A2, "Aladdin TNT2"},
    };
    for (const NameCase& c : cases) {
        const TX_PCIDEVINFO* row = rowFor(c.id);
        // Ends the test before a missing row is dereferenced below.
        ASSERT_NE(row, nullptr) << std::hex << c.id;
        EXPECT_EQ(nameOf(*row), c.name) << std::hex << c.id;
    }
}

TEST(ChipTable, OnlyTheGo5200NameFillsItsWholeField) {
    for (std::size_t i = 0; i < device.size(); ++i) {
        // memchr finds no zero byte only when the name takes up the entire field.
        const bool full = std::memchr(device[i].name, '\0', kChipNameLength) == nullptr;
        EXPECT_EQ(full, device[i].devID == 0x0328) << std::hex << device[i].devID;
    }
    EXPECT_EQ(nameOf(*rowFor(0x0328)), "NV34 (GeForce FX Go5200 32M/64M)");
    char line[64];
    // The precision of 32 stops the read at the end of the unterminated field. The width of 15 is
    // only a minimum, so the 32 characters are not cut, and the bar shows where they end.
    std::snprintf(line, sizeof line, "%15.32s|", rowFor(0x0328)->name);
    EXPECT_STREQ(line, "NV34 (GeForce FX Go5200 32M/64M)|");
}

}  // namespace
}  // namespace vorlex

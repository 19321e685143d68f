// Where the simulated firmware puts the windows of cards whose machine-file entry gives no
// addresses: the first four cards where they always were, every later card in a slot of its
// own, no window over another card's or over one the machine file assigns, and cards beyond
// the room left unassigned.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim_harness.h"

namespace vorlex::sim {
namespace {

constexpr std::uint32_t kMemoryBarFlags = 0xF;
constexpr std::uint32_t kRelocatedFrameBuffer = 0x80000000;  // where the program moves BAR 0

struct Window {
    int card;
    std::string name;
    std::uint64_t base;
    std::uint64_t size;
    bool io;
};

std::vector<Window> assignedWindows(Machine& m) {
    std::vector<Window> windows;
    for (std::size_t i = 0; i < m.cardCount(); ++i) {
        const SimCard& card = m.card(i);
        for (int bar = 0; bar < kBarCount; ++bar) {
            const BarSpec& spec = card.barSpec(bar);
            if (spec.size != 0 && card.barBase(bar) != 0)
                windows.push_back({static_cast<int>(i), "BAR " + std::to_string(bar), card.barBase(bar), spec.size, spec.io});
        }
        if (card.romSize() != 0 && card.romBase() != 0)
            windows.push_back({static_cast<int>(i), "ROM", card.romBase(), card.romSize(), false});
    }
    return windows;
}

void expectNoOverlap(Machine& m) {
    const std::vector<Window> w = assignedWindows(m);
    for (std::size_t a = 0; a < w.size(); ++a) {
        if (!w[a].io) {
            EXPECT_GE(w[a].base, kRamTop) << "card " << w[a].card << " " << w[a].name;
            EXPECT_FALSE(w[a].base < kRelocatedFrameBuffer + 1 && kRelocatedFrameBuffer < w[a].base + w[a].size)
                << "card " << w[a].card << " " << w[a].name << " lies where the program moves a frame buffer";
        }
        for (std::size_t b = a + 1; b < w.size(); ++b) {
            if (w[a].io != w[b].io || w[a].card == w[b].card) continue;
            EXPECT_FALSE(w[a].base < w[b].base + w[b].size && w[b].base < w[a].base + w[a].size)
                << "card " << w[a].card << " " << w[a].name << " at 0x" << std::hex << w[a].base << " meets card "
                << std::dec << w[b].card << " " << w[b].name << " at 0x" << std::hex << w[b].base;
        }
    }
}

std::string card(const char* vendor, int bus, const std::string& extra = "") {
    return std::string(R"({ "vendor": ")") + vendor + R"(", "device": "0x5157", "bus": )" + std::to_string(bus) +
           R"(, "slot": 0)" + (extra.empty() ? "" : ", " + extra) + " }";
}

std::string machineOf(const std::vector<std::string>& cards) {
    std::string list;
    for (const std::string& c : cards) list += (list.empty() ? "" : ", ") + c;
    return R"({ "cards": [ )" + list + R"( ], "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" } ] })";
}

// Eight cards of every kind, one of them with addresses of its own where a default slot lies.
TEST(FirmwareLayout, EightCardsEachGetTheirOwnWindows) {
    test::ScratchDir dir;
    for (int i = 0; i < 8; ++i) dir.write("card" + std::to_string(i) + ".rom", test::Bytes(0x10000, static_cast<std::uint8_t>(0x10 + i)));
    auto ati = [](int i, const std::string& more = "") {
        return card("ati", i + 1, R"("flash": "SST39VF512", "rom": "card)" + std::to_string(i) + R"(.rom")" + more);
    };
    Machine m(parseMachine(machineOf({ati(0), ati(1), card("nvidia", 3, R"("flash": "SST39SF010")"), ati(3), ati(4),
                                      ati(5, R"(, "bars": { "0": "0xa0000000" }, "rom_base": "0x7ffc0000")"),
                                      card("0x8086", 7), ati(7)}),
                           "m.json", dir.path().string()));

    // The first four keep the addresses traces and transcripts show.
    const struct {
        std::size_t card;
        std::uint32_t bar0, bar1, bar2, rom;
    } kept[] = {
        {0, 0xC0000008, 0xC001, 0xCFE00000, 0xCFFC0000},
        {1, 0xD0000008, 0xC101, 0xDFE00000, 0xDFFC0000},
        {3, 0xF0000008, 0xC301, 0xFFE00000, 0xFFFC0000},
    };
    for (const auto& k : kept) {
        const SimCard& c = m.card(k.card);
        EXPECT_EQ(c.rawRegister32(cfg::kBar0), k.bar0) << "card " << k.card;
        EXPECT_EQ(c.rawRegister32(cfg::kBar0 + 4), k.bar1) << "card " << k.card;
        EXPECT_EQ(c.rawRegister32(cfg::kBar0 + 8), k.bar2) << "card " << k.card;
        EXPECT_EQ(c.rawRegister32(cfg::kExpansionRom), k.rom) << "card " << k.card;
    }
    EXPECT_EQ(m.card(2).barBase(0), 0xE0000000u) << "the NVIDIA card in the third slot";
    EXPECT_EQ(m.card(2).romBase(), 0xE2000000u);
    // The fifth card: the slot below the first four, not the first card's over again.
    EXPECT_EQ(m.card(4).barBase(0), 0xB0000000u);
    EXPECT_EQ(m.card(4).romBase(), 0xBFFC0000u);
    // Card 5 assigns its frame buffer in its own slot and its ROM where card 7's would go:
    // card 7 passes over that slot (and over 0x80000000, which the program may use).
    EXPECT_EQ(m.card(5).barBase(0), 0xA0000000u);
    EXPECT_EQ(m.card(5).barBase(2), 0xAFE00000u) << "its register aperture in its own slot";
    EXPECT_EQ(m.card(5).romBase(), 0x7FFC0000u);
    EXPECT_EQ(m.card(7).barBase(0), 0x60000000u);
    EXPECT_EQ(m.card(7).romBase(), 0x6FFC0000u);
    EXPECT_EQ(m.card(7).barBase(1), 0xC700u);
    for (std::size_t i = 0; i < m.cardCount(); ++i)
        EXPECT_EQ(m.card(i).rawRegister32(cfg::kBar0) & ~kMemoryBarFlags, m.card(i).barBase(0));
    expectNoOverlap(m);

    // With every ROM window decoding at once, each card's window reads its own part.
    for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 7u}) {
        SimCard& c = m.card(i);
        m.configWrite(c.bus(), 0, cfg::kCommand, 2, cfg::kCommandMemorySpace);
        m.configWrite(c.bus(), 0, cfg::kExpansionRom, 4, c.romBase() | cfg::kRomDecodeEnable);
    }
    const std::size_t romFile[] = {0, 1, 0, 3, 4, 5, 0, 7};
    for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 7u})
        EXPECT_EQ(m.memoryRead(m.card(i).romBase(), 1), 0x10u + romFile[i]) << "card " << i << "'s ROM";
}

// An assigned window where a default slot lies moves the card that would have met it on.
TEST(FirmwareLayout, ADefaultSlotUnderAnAssignedWindowIsPassedOver) {
    Machine m(parseMachine(machineOf({card("ati", 1, R"("bars": { "2": "0xc0400000" })"), card("ati", 2),
                                      card("ati", 3, R"("bars": { "1": "0xc100" })")}),
                           "m.json", ""));
    EXPECT_EQ(m.card(0).barBase(0), 0xD0000000u) << "its frame buffer would cover its own register aperture";
    EXPECT_EQ(m.card(0).barBase(2), 0xC0400000u);
    EXPECT_EQ(m.card(1).barBase(0), 0xE0000000u);
    EXPECT_EQ(m.card(2).barBase(0), 0xF0000000u);
    EXPECT_EQ(m.card(1).barBase(1), 0xC000u + 0x200u) << "0xc100 is assigned to card 2";
    expectNoOverlap(m);
}

// Fourteen memory slots lie below 4 GiB; the cards beyond them find their windows unassigned,
// as firmware that runs out of room leaves them, still meeting nobody's.
TEST(FirmwareLayout, CardsBeyondTheRoomAreLeftUnassigned) {
    std::vector<std::string> cards;
    for (int i = 0; i < 16; ++i) cards.push_back(card(i % 2 ? "nvidia" : "ati", i + 1));
    Machine m(parseMachine(machineOf(cards), "m.json", ""));
    for (std::size_t i = 0; i < 14; ++i) EXPECT_NE(m.card(i).barBase(0), 0u) << "card " << i;
    for (std::size_t i : {14u, 15u}) {
        EXPECT_EQ(m.card(i).barBase(0), 0u) << "card " << i;
        EXPECT_EQ(m.card(i).romBase(), 0u) << "card " << i;
    }
    EXPECT_EQ(m.card(14).barBase(1), 0xC000u + 14 * 0x100u) << "its I/O range still has room";
    expectNoOverlap(m);
}

}  // namespace
}  // namespace vorlex::sim

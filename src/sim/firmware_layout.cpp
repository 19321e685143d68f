#include "sim/firmware_layout.h"

#include <array>

#include "sim/ati_card.h"
#include "sim/nv_card.h"

namespace vorlex::sim {
namespace {

// The bases of the cards' memory slots, 256 MiB each.
constexpr std::array<std::uint32_t, 14> kMemorySlots = {
    0xC0000000, 0xD0000000, 0xE0000000, 0xF0000000,  // the first four cards, in file order
    0xB0000000, 0xA0000000, 0x90000000,              // then downwards, past 0x80000000
    0x70000000, 0x60000000, 0x50000000, 0x40000000, 0x30000000, 0x20000000, 0x10000000};
constexpr std::uint32_t kFirstIoSlot = 0xC000;
constexpr std::uint32_t kIoSlotSize = 0x100;
constexpr std::uint32_t kIoSpaceEnd = 0x10000;
constexpr int kRomWindow = -1;  // in Window::bar: the expansion ROM

// One window of a card kind, where its firmware default lies in the card's slot.
struct Window {
    int bar;
    std::uint32_t offset;
    std::uint32_t size;
    bool io;
};

struct Range {
    std::uint64_t base;
    std::uint64_t size;
    bool io;
};

bool overlap(const Range& a, const Range& b) {
    return a.io == b.io && a.base < b.base + b.size && b.base < a.base + a.size;
}

std::vector<Window> windows(const CardConfig& card) {
    std::vector<Window> w;
    const bool rom = card.romBar == RomBar::Assigned;
    if (card.vendor == kVendorAti) {
        w = {{0, 0, kAtiFrameBufferSize, false},
             {1, 0, kAtiIoRangeSize, true},
             {2, kAtiDefaultRegisterOffset, kAtiRegisterApertureSize, false}};
        if (rom) w.push_back({kRomWindow, kAtiDefaultRomOffset, kAtiRomWindowSize, false});
    } else if (card.vendor == kVendorNvidia) {
        w = {{0, 0, kNvRegisterWindowSize, false}, {1, kNvDefaultFrameBufferOffset, kNvFrameBufferSize, false}};
        if (rom) w.push_back({kRomWindow, kNvDefaultRomOffset, kNvRomWindowSize, false});
    }
    return w;  // cards of other vendors have a configuration header only
}

// The address the machine file gives a window, if it does (0 is no address: nothing decodes
// there).
std::optional<std::uint32_t> given(const CardConfig& card, const Window& w) {
    std::optional<std::uint32_t> base;
    if (w.bar == kRomWindow) base = card.romBase;
    else if (const auto it = card.bars.find(w.bar); it != card.bars.end()) base = it->second;
    if (base && *base == 0) return std::nullopt;
    return base;
}

// A window's range as its register holds it: the base aligned down to the window's size.
Range givenRange(std::uint32_t base, const Window& w) { return {base & ~(w.size - 1), w.size, w.io}; }

// The first slot of the list that no earlier card took and where none of the card's default
// windows of that kind meet an assigned one; slotCount when there is none.
template <typename SlotBase>
std::size_t chooseSlot(const std::vector<Window>& defaults, bool io, const std::vector<Range>& assigned,
                       std::vector<bool>& taken, std::size_t slotCount, SlotBase slotBase) {
    for (std::size_t k = 0; k < slotCount; ++k) {
        if (taken[k]) continue;
        bool fits = true;
        for (const Window& w : defaults) {
            if (w.io != io) continue;
            const Range placed{std::uint64_t{slotBase(k)} + w.offset, w.size, w.io};
            for (const Range& a : assigned) fits = fits && !overlap(placed, a);
        }
        if (fits) {
            taken[k] = true;
            return k;
        }
    }
    return slotCount;
}

}  // namespace

FirmwareLayout firmwareLayout(const MachineConfig& config) {
    std::vector<Range> assigned;
    for (const CardConfig& card : config.cards)
        for (const Window& w : windows(card))
            if (const auto base = given(card, w)) assigned.push_back(givenRange(*base, w));

    const std::size_t ioSlotCount = (kIoSpaceEnd - kFirstIoSlot) / kIoSlotSize;
    std::vector<bool> memoryTaken(kMemorySlots.size(), false);
    std::vector<bool> ioTaken(ioSlotCount, false);
    const auto memoryBase = [](std::size_t k) { return kMemorySlots[k]; };
    const auto ioBase = [](std::size_t k) { return static_cast<std::uint32_t>(kFirstIoSlot + k * kIoSlotSize); };

    FirmwareLayout layout;
    for (std::size_t i = 0; i < config.cards.size(); ++i) {
        const CardConfig& card = config.cards[i];
        std::vector<Window> defaults;
        for (const Window& w : windows(card))
            if (!given(card, w)) defaults.push_back(w);
        CardPlacement placement;
        const std::size_t m = chooseSlot(defaults, false, assigned, memoryTaken, kMemorySlots.size(), memoryBase);
        const std::size_t p = chooseSlot(defaults, true, assigned, ioTaken, ioSlotCount, ioBase);
        if (m < kMemorySlots.size()) placement.memoryBase = memoryBase(m);
        if (p < ioSlotCount) placement.ioBase = static_cast<std::uint16_t>(ioBase(p));
        layout.cards.push_back(placement);
    }
    return layout;
}

}  // namespace vorlex::sim

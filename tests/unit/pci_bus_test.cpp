/*
 * Exercises the configuration space of a simulated PCI function on its own, with no machine or bus
 * around it. Values go in through configWrite and come back through configRead or the decode
 * accessors, so the tests see what a probing driver would see. Each test builds a fresh function,
 * since BAR, command and ROM writes change its state.
 */
#include "sim/pci_device.h"

#include <gtest/gtest.h>

namespace vorlex::sim {
namespace {

// A function with one memory BAR, one I/O BAR and an expansion ROM.
class TwoBarFunction : public PciFunction {
public:
    TwoBarFunction() : PciFunction(1, 0, 0x1002, 0x5157, 0x030000, 0, Link::Agp) {
        defineBar(0, {0x08000000, false, true}, 0xD0000000);
        defineBar(1, {0x100, true, false}, 0xC000);
        defineRom(0x20000, 0xDFFC0000, false);
    }
};

TEST(PciFunction, BarSizingReadsBackTheSizeMask) {
    TwoBarFunction f;
    // Writing all ones leaves only the address bits above the window size set: 0x08000000 gives
    // 0xF8000000, and the prefetchable flag adds 8.
    f.configWrite(cfg::kBar0, 4, 0xFFFFFFFF);
    EXPECT_EQ(f.configRead(cfg::kBar0, 4), 0xF8000008u) << "128 MiB, prefetchable memory";
    f.configWrite(cfg::kBar0 + 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(f.configRead(cfg::kBar0 + 4, 4), 0xFFFFFF01u) << "256 bytes of I/O";
    f.configWrite(cfg::kBar0 + 8, 4, 0xFFFFFFFF);
    EXPECT_EQ(f.configRead(cfg::kBar0 + 8, 4), 0u) << "an unimplemented BAR stays 0";
    // The 0x20000-byte ROM masks to 0xFFFE0000; bit 0 is the writable decode enable, so it reads
    // back set.
    f.configWrite(cfg::kExpansionRom, 4, 0xFFFFFFFF);
    EXPECT_EQ(f.configRead(cfg::kExpansionRom, 4), 0xFFFE0001u);
}

TEST(PciFunction, ReadOnlyFieldsIgnoreWrites) {
    TwoBarFunction f;
    f.configWrite(cfg::kVendorId, 4, 0);
    f.configWrite(cfg::kClassCode, 1, 0x55);
    f.configWrite(cfg::kCapabilitiesPointer, 1, 0);
    EXPECT_EQ(f.configRead(cfg::kVendorId, 4), 0x51571002u);
    EXPECT_EQ(f.configRead(0x0B, 1), 0x03u);
    EXPECT_EQ(f.configRead(cfg::kCapabilitiesPointer, 1), 0x40u);
}

TEST(PciFunction, CommandAndRomEnableAreWritable) {
    TwoBarFunction f;
    f.configWrite(cfg::kCommand, 2, 0xFFFF);
    EXPECT_TRUE(f.memoryDecode());
    EXPECT_TRUE(f.ioDecode());
    // A one-byte write reaches only the enable bit's byte, so the base address must survive it.
    f.configWrite(cfg::kExpansionRom, 1, 0x01);
    EXPECT_TRUE(f.romEnabled());
    EXPECT_EQ(f.romBase(), 0xDFFC0000u);
}

TEST(PciFunction, CapabilityListsOfEachLink) {
    struct Expect {
        Link link;
        std::vector<std::uint8_t> ids;
    };
    for (const Expect& e : {Expect{Link::Agp, {0x01, 0x02}}, Expect{Link::PciExpress, {0x01, 0x10}},
                            Expect{Link::PlainPci, {0x01}}, Expect{Link::NoCapabilities, {}}}) {
        PciFunction f(0, 1, 0x10DE, 0x0161, 0x030000, 0, e.link);
        std::vector<std::uint8_t> ids;
        // Walks the list as software does: the id is at p, the next pointer at p + 1, and zero
        // ends it. An empty list starts at zero, so the body never runs.
        for (auto p = static_cast<std::uint8_t>(f.configRead(cfg::kCapabilitiesPointer, 1)); p != 0;
             p = static_cast<std::uint8_t>(f.configRead(static_cast<std::uint8_t>(p + 1), 1)))
            ids.push_back(static_cast<std::uint8_t>(f.configRead(p, 1)));
        EXPECT_EQ(ids, e.ids);
        EXPECT_EQ((f.configRead(cfg::kStatus, 2) & cfg::kStatusCapabilities) != 0, !e.ids.empty());
    }
}

}  // namespace
}  // namespace vorlex::sim

// The kernel's resource tables and driver links, and finding which device's range holds
// an address.
#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "platform/linux/resource_lookup.h"
#include "platform/linux/sysfs_tree.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::FakePciTree;

// Follows the kernel's per-device resource text to the answer of which device's range holds an
// address. parseResourceTable turns the text into ranges, SysfsTree reads such tables and the
// driver links from a fake directory tree, and findMemoryOwner and findIoOwner search a list of
// tables. The lookup tests build their tables in memory with tableWith, so they touch no files. A
// callback tells the memory lookup where a ROM is currently decoded, which can differ from the
// address in the table.
constexpr std::uint64_t kMem = 0x40200;  // IORESOURCE_MEM with the 32-bit and size-align bits
constexpr std::uint64_t kIo = 0x101;

TEST(ResourceTable, ParsesTheKernelsLines) {
    const auto table = parseResourceTable(
        "0x00000000d0000000 0x00000000dfffffff 0x000000000014220c\n"
        "0x000000000000c000 0x000000000000c0ff 0x0000000000040101\n"
        "0x0000000000000000 0x0000000000000000 0x0000000000000000\n");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 3u);
    EXPECT_EQ((*table)[0].start, 0xd0000000u);
    // The end is inclusive: 0xdfffffff - 0xd0000000 + 1 = 0x10000000.
    EXPECT_EQ((*table)[0].size(), 0x10000000u);
    EXPECT_TRUE((*table)[0].isMemory());
    EXPECT_FALSE((*table)[0].isIo());
    EXPECT_TRUE((*table)[1].isIo());
    EXPECT_EQ((*table)[1].size(), 0x100u);
    // An all-zero line keeps its place in the table, because the position is the resource's index.
    // With an inclusive end it would count as one byte at address 0, so it has to be treated as
    // unassigned, with size 0 and holding nothing.
    EXPECT_FALSE((*table)[2].assigned());
    EXPECT_EQ((*table)[2].size(), 0u);
    EXPECT_FALSE((*table)[2].contains(0));
}

TEST(ResourceTable, RefusesWhatIsNotTheKernelsFormat) {
    // Each line here breaks one rule: a field missing, no 0x prefix, a field too many, a digit
    // that is not hexadecimal, and a value of 2^64, one more than 64 bits can hold.
    EXPECT_FALSE(parseResourceTable("0xd0000000 0xdfffffff\n"));
    EXPECT_FALSE(parseResourceTable("d0000000 dfffffff 200\n"));
    EXPECT_FALSE(parseResourceTable("0xd0000000 0xdfffffff 0x200 0x1\n"));
    EXPECT_FALSE(parseResourceTable("0xd0000000 0xdffgffff 0x200\n"));
    EXPECT_FALSE(parseResourceTable("0x10000000000000000 0x1 0x200\n"));
    // An end below the start is no range.
    EXPECT_FALSE(parseResourceTable("0xd0000000 0xc0000000 0x200\n"));
    // Empty text is a valid table without entries, which callers can tell from a refusal.
    const auto empty = parseResourceTable("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(SysfsTree, ReadsResourcesAndTheBoundDriver) {
    FakePciTree fake;
    const FakeFunction card{1, 0, 0};
    fake.addDisplay(card, 0x1002, 0x5157, 0x02);
    fake.addMemoryBar(card, 0, 0xd0000000, 0x1000);
    fake.addIoBar(card, 1, 0xc000, 0x100);
    SysfsTree tree(fake.pciRoot());
    const PciFunctionAddress address{1, 0, 0};
    const auto resources = tree.resources(address);
    ASSERT_TRUE(resources);
    // In the kernel's numbering 0 to 5 are the BARs and 6 is the expansion ROM, so a full table
    // has at least seven entries.
    ASSERT_GE(resources->size(), 7u);
    EXPECT_EQ((*resources)[0].start, 0xd0000000u);
    EXPECT_TRUE((*resources)[1].isIo());
    EXPECT_EQ(tree.resourceFile(address, 1), fake.functionDirectory(card) + "/resource1");

    // The same tree object is asked before and after the driver is bound, so the link has to be
    // read at each call and not remembered.
    EXPECT_FALSE(tree.boundDriver(address));
    fake.bindDriver(card, "radeon");
    EXPECT_EQ(tree.boundDriver(address), "radeon");
    EXPECT_EQ(tree.unbindCommand(address, "radeon"),
              "echo 0000:01:00.0 > " + fake.pciRoot() + "/drivers/radeon/unbind");
    // A function that is not in the tree gives no table at all, not an empty one.
    EXPECT_FALSE(tree.resources(PciFunctionAddress{2, 0, 0}));
}

TEST(SysfsTree, NamesFunctionsAsTheKernelDoes) {
    EXPECT_EQ(sysfsName({0x0a, 0x1f, 7}), "0000:0a:1f.7");
}

// Builds a table of seven entries with one filled in. The index must be 0 to 6, since the
// subscript is not checked.
std::vector<Resource> tableWith(int index, Resource r) {
    std::vector<Resource> table(7);
    table[static_cast<std::size_t>(index)] = r;
    return table;
}

TEST(RangeLookup, FindsTheBarThatHoldsAnAddress) {
    std::vector<FunctionResources> functions = {
        {{0, 2, 0}, tableWith(0, {0xe0000000, 0xe0ffffff, kMem})},
        {{1, 0, 0}, tableWith(2, {0xd0000000, 0xd000ffff, kMem})},
    };
    // The empty last argument means no ROM reader, so only the table's own ranges count.
    const auto owner = findMemoryOwner(functions, 0xd0001234, {});
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->function, (PciFunctionAddress{1, 0, 0}));
    EXPECT_EQ(owner->index, 2);
    EXPECT_EQ(owner->offsetOf(0xd0001234), 0x1234u);
    EXPECT_EQ(owner->size, 0x10000u);
    // One past the inclusive end 0xd000ffff, so no range holds it.
    EXPECT_FALSE(findMemoryOwner(functions, 0xd0010000, {}));
    EXPECT_FALSE(findMemoryOwner(functions, 0x000c0000, {}));
}

TEST(RangeLookup, AnIoBarIsNoMemoryAndAMemoryBarNoPorts) {
    std::vector<FunctionResources> functions = {
        {{1, 0, 0}, tableWith(1, {0xc000, 0xc0ff, kIo})},
        {{2, 0, 0}, tableWith(0, {0xc000, 0xcfff, kMem})},
    };
    // 0xc010 lies in both ranges; only the kind of resource decides between them.
    const auto memory = findMemoryOwner(functions, 0xc010, {});
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->function, (PciFunctionAddress{2, 0, 0}));
    const auto io = findIoOwner(functions, 0xc0e0);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->function, (PciFunctionAddress{1, 0, 0}));
    EXPECT_EQ(io->offsetOf(0xc0e0), 0xe0u);
    // One past the end of the I/O BAR but still inside the memory BAR, so a lookup that ignored
    // the kind would wrongly find an owner.
    EXPECT_FALSE(findIoOwner(functions, 0xc100));
}

TEST(RangeLookup, AnEnabledRomMovedOntoABarWinsOverTheBar) {
    auto table = tableWith(0, {0xd0000000, 0xd7ffffff, kMem});
    // The table puts the ROM at 0xfe000000 with a length of 0x20000. The register below moves its
    // start onto the BAR, while the length still comes from this entry.
    table[kRomResourceIndex] = {0xfe000000, 0xfe01ffff, kMem};
    std::vector<FunctionResources> functions = {{{1, 0, 0}, table}};
    std::uint32_t romRegister = 0xd0000000 | kRomEnableBit;
    // Captures romRegister by reference, so the assignment further down changes what later lookups
    // read.
    const RomBaseReader reader = [&](const PciFunctionAddress&) { return std::optional(romRegister); };

    auto owner = findMemoryOwner(functions, 0xd0000000, reader);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->index, kRomResourceIndex);
    // The enable bit shares the register with the address and must be masked off. The ROM then
    // covers 0xd0000000 to 0xd001ffff, which lies wholly inside the BAR.
    EXPECT_EQ(owner->start, 0xd0000000u);
    EXPECT_EQ(owner->size, 0x20000u);
    // Past the ROM's length the BAR answers again.
    owner = findMemoryOwner(functions, 0xd0020000, reader);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->index, 0);
    // Decoding off: the BAR.
    romRegister = 0xd0000000;
    owner = findMemoryOwner(functions, 0xd0000000, reader);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->index, 0);
    // The kernel's own ROM address stays the ROM.
    owner = findMemoryOwner(functions, 0xfe000100, reader);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->index, kRomResourceIndex);
    EXPECT_EQ(owner->offsetOf(0xfe000100), 0x100u);
}

}  // namespace
}  // namespace vorlex::linuxhw

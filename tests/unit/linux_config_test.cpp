// Configuration space as the PCI BIOS offers it, the mechanism #1 ports served from it, and
// libpci reaching a tree of plain files.
#include <gtest/gtest.h>

#include <map>

#include "fake_pci_tree.h"
#include "platform/linux/config_ports.h"
#include "platform/linux/libpci_backend.h"
#include "platform/linux/pci_config.h"
#include "platform/platform.h"

namespace vorlex::linuxhw {
namespace {

using testing::FakeFunction;
using testing::FakePciTree;

// Functions held in memory, recording every raw access.
class FakeBackend : public ConfigBackend {
public:
    // One raw call as the code under test made it. The tests count these and check their widths,
    // which shows whether a request was split, widened or never sent.
    struct Access {
        PciFunctionAddress address;
        unsigned offset;
        std::size_t length;
        bool write;
    };

    // Creates a zeroed 256-byte space with the vendor ID at 0 and the device ID at 2, both low
    // byte first. Adding the same address again resets it. The returned reference stays valid
    // while other functions are added, because std::map does not move its elements.
    std::vector<std::uint8_t>& add(PciFunctionAddress address, std::uint16_t vendor, std::uint16_t device) {
        auto& space = spaces_[address];
        space.assign(256, 0);
        space[0] = static_cast<std::uint8_t>(vendor);
        space[1] = static_cast<std::uint8_t>(vendor >> 8);
        space[2] = static_cast<std::uint8_t>(device);
        space[3] = static_cast<std::uint8_t>(device >> 8);
        // Rebuilt from the map each time, so functions() follows the key order and not the order
        // of the add calls.
        list_.clear();
        for (const auto& [a, s] : spaces_) list_.push_back(a);
        return space;
    }
    const std::vector<PciFunctionAddress>& functions() const override { return list_; }
    // The access is recorded before failReads is looked at, so a refused read still counts. The
    // address must have been added, since at() throws otherwise, and offset plus length must stay
    // within the 256 bytes.
    bool read(const PciFunctionAddress& address, unsigned offset, std::span<std::uint8_t> data) override {
        accesses.push_back({address, offset, data.size(), false});
        if (failReads) return false;
        const auto& space = spaces_.at(address);
        std::copy_n(space.begin() + offset, data.size(), data.begin());
        return true;
    }
    // Needs an added address and a range within the space, as read does, but failReads has no
    // effect on it.
    bool write(const PciFunctionAddress& address, unsigned offset, std::span<const std::uint8_t> data) override {
        accesses.push_back({address, offset, data.size(), true});
        auto& space = spaces_.at(address);
        std::copy(data.begin(), data.end(), space.begin() + offset);
        return true;
    }
    std::vector<std::uint8_t>& space(PciFunctionAddress a) { return spaces_.at(a); }

    std::vector<Access> accesses;
    // Makes each later read fail after it is recorded, standing in for a kernel that refuses the
    // access.
    bool failReads = false;

private:
    std::map<PciFunctionAddress, std::vector<std::uint8_t>> spaces_;
    // Mirrors the keys of spaces_, because functions() returns a reference and needs a vector that
    // outlives the call.
    std::vector<PciFunctionAddress> list_;
};

class ConfigSpaceTest : public ::testing::Test {
protected:
    // Three functions share the IDs 0x1002/0x5157 and one host bridge differs. Bytes 0x10 to 0x13
    // of the card at bus 1 hold B0, B1, B2 and B3, so a value read there tells which bytes it came
    // from and in what order.
    void SetUp() override {
        auto& card = backend.add({1, 0, 0}, 0x1002, 0x5157);
        for (unsigned i = 0x10; i < 0x14; ++i) card[i] = static_cast<std::uint8_t>(0xA0 + i);
        backend.add({0, 0, 0}, 0x8086, 0x1237);
        // Function 1 is added before function 0, so a search that followed the order of adding
        // would number them wrongly.
        backend.add({2, 3, 1}, 0x1002, 0x5157);
        backend.add({2, 3, 0}, 0x1002, 0x5157);
    }
    FakeBackend backend;
};

TEST_F(ConfigSpaceTest, FindsTheIndexthMatchInBusDeviceFunctionOrder) {
    ConfigSpace space(backend);
    std::uint16_t bdf = 0;
    ASSERT_EQ(space.findDevice(0x5157, 0x1002, 0, bdf), kPciSuccessful);
    // The bus is in the high byte, and the low byte is device << 3 | function: bus 1, device 0,
    // function 0 gives 0x0100.
    EXPECT_EQ(bdf, 0x0100);
    ASSERT_EQ(space.findDevice(0x5157, 0x1002, 1, bdf), kPciSuccessful);
    EXPECT_EQ(bdf, 0x0218);  // bus 2, device 3, function 0
    ASSERT_EQ(space.findDevice(0x5157, 0x1002, 2, bdf), kPciSuccessful);
    EXPECT_EQ(bdf, 0x0219);
    // Indexes count from 0, so with three matches index 3 is the first one past the end.
    EXPECT_EQ(space.findDevice(0x5157, 0x1002, 3, bdf), kPciDeviceNotFound);
    // Device 0x1237 is present but under vendor 0x8086; both IDs have to match.
    EXPECT_EQ(space.findDevice(0x1237, 0x1002, 0, bdf), kPciDeviceNotFound);
}

TEST_F(ConfigSpaceTest, ReadsEachWidthLittleEndianInOneRawAccess) {
    ConfigSpace space(backend);
    std::uint32_t value = 0;
    ASSERT_EQ(space.read(1, 0x00, 0x10, 4, value), kPciSuccessful);
    // The byte at the lowest offset is the least significant, so B0 B1 B2 B3 becomes 0xB3B2B1B0.
    EXPECT_EQ(value, 0xB3B2B1B0u);
    ASSERT_EQ(space.read(1, 0x00, 0x12, 2, value), kPciSuccessful);
    EXPECT_EQ(value, 0xB3B2u);
    ASSERT_EQ(space.read(1, 0x00, 0x11, 1, value), kPciSuccessful);
    EXPECT_EQ(value, 0xB1u);
    // One raw access for each read, with the caller's own width: a narrow read must not be widened
    // to a dword.
    ASSERT_EQ(backend.accesses.size(), 3u);
    EXPECT_EQ(backend.accesses[0].length, 4u);
    EXPECT_EQ(backend.accesses[1].offset, 0x12u);
    EXPECT_EQ(backend.accesses[1].length, 2u);
    EXPECT_EQ(backend.accesses[2].length, 1u);
}

TEST_F(ConfigSpaceTest, MisalignedOrOddWidthsAreBadRegisterNumbers) {
    ConfigSpace space(backend);
    std::uint32_t value = 0x12345678;
    // The offset must be a multiple of the width: 0x11 is odd for a word, 0x12 is not divisible by
    // 4, and 3 is no valid width at any offset.
    EXPECT_EQ(space.read(1, 0x00, 0x11, 2, value), kPciBadRegisterNumber);
    EXPECT_EQ(space.read(1, 0x00, 0x12, 4, value), kPciBadRegisterNumber);
    EXPECT_EQ(space.read(1, 0x00, 0x10, 3, value), kPciBadRegisterNumber);
    EXPECT_EQ(space.write(1, 0x00, 0x31, 4, 0), kPciBadRegisterNumber);
    // The checks come before the backend is touched, for the write as well as the reads.
    EXPECT_TRUE(backend.accesses.empty());
}

TEST_F(ConfigSpaceTest, AnAbsentFunctionReadsAllOnesAndSucceeds) {
    ConfigSpace space(backend);
    std::uint32_t value = 0;
    ASSERT_EQ(space.read(5, 0x08, 0x00, 2, value), kPciSuccessful);
    // The ones fill only the width asked for: two bytes give 0xFFFF, four give 0xFFFFFFFF.
    EXPECT_EQ(value, 0xFFFFu);
    ASSERT_EQ(space.read(1, 0x08, 0x00, 4, value), kPciSuccessful);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(space.write(5, 0x08, 0x04, 2, 0x3), kPciSuccessful);
    // Absence is settled without a raw access, and the write to the missing function is dropped
    // although it reports success.
    EXPECT_TRUE(backend.accesses.empty());
}

TEST_F(ConfigSpaceTest, AReadTheKernelRefusesIsABadRegister) {
    ConfigSpace space(backend);
    backend.failReads = true;
    std::uint32_t value = 0;
    // The function exists and offset 0x40 is aligned for four bytes, so this status can come only
    // from the failed backend read.
    EXPECT_EQ(space.read(1, 0x00, 0x40, 4, value), kPciBadRegisterNumber);
}

TEST_F(ConfigSpaceTest, WritesGoOutWithTheirWidthUnlessTheGuardRefuses) {
    bool allowed = true;
    // The guard captures the flag by reference, so one ConfigSpace can be switched from allowing
    // to refusing partway through the test.
    ConfigSpace space(backend, [&](const PciFunctionAddress&, unsigned, int, std::uint32_t) { return allowed; });
    ASSERT_EQ(space.write(1, 0x00, 0x04, 2, 0x0203), kPciSuccessful);
    EXPECT_EQ(backend.space({1, 0, 0})[4], 0x03);
    EXPECT_EQ(backend.space({1, 0, 0})[5], 0x02);
    ASSERT_EQ(backend.accesses.size(), 1u);
    EXPECT_EQ(backend.accesses[0].length, 2u);
    allowed = false;
    // A refused write still reports success to the caller; only the unchanged byte and the
    // unchanged access count show that it was dropped.
    EXPECT_EQ(space.write(1, 0x00, 0x30, 4, 0xD0000001), kPciSuccessful);
    EXPECT_EQ(backend.space({1, 0, 0})[0x30], 0x00);
    EXPECT_EQ(backend.accesses.size(), 1u);
}

constexpr std::uint16_t kAddress = 0xCF8;
constexpr std::uint16_t kData = 0xCFC;

// Bit 31 enables the access, then come bus, device, function and register: mech1(1, 0, 0, 0x34) is
// 0x80010034. Nothing is masked, so arguments must fit their fields.
std::uint32_t mech1(unsigned bus, unsigned device, unsigned function, unsigned reg) {
    return 0x80000000u | bus << 16 | device << 11 | function << 8 | reg;
}

TEST_F(ConfigSpaceTest, Mechanism1LatchesTheAddressAndReadsEachLane) {
    ConfigSpace space(backend);
    ConfigPorts ports(space);
    auto& card = backend.space({1, 0, 0});
    card[0x0B] = 0x03;
    card[0x34] = 0x50;
    ports.write(kAddress, 4, mech1(1, 0, 0, 0x0B));
    // The register's low bits select the lane, not the latch.
    EXPECT_EQ(ports.read(kAddress, 4), mech1(1, 0, 0, 0x08));
    // The latch holds 0x08 and the data port is read at + 3, which gives register 0x0B.
    EXPECT_EQ(ports.read(kData + 3, 1), 0x03u);
    ports.write(kAddress, 4, mech1(1, 0, 0, 0x34));
    EXPECT_EQ(ports.read(kData, 1), 0x50u);
    ports.write(kAddress, 4, mech1(1, 0, 0, 0));
    EXPECT_EQ(ports.read(kData, 2), 0x1002u);
    // Lane 2 of dword 0 is the device ID; the full dword below shows it in the upper half, above
    // the vendor ID.
    EXPECT_EQ(ports.read(kData + 2, 2), 0x5157u);
    EXPECT_EQ(ports.read(kData, 4), 0x51571002u);
    // Bus 0's host bridge through the same latch.
    ports.write(kAddress, 4, mech1(0, 0, 0, 0));
    EXPECT_EQ(ports.read(kData, 4), 0x12378086u);
}

TEST_F(ConfigSpaceTest, Mechanism1WithoutTheEnableBitOrAnAbsentDeviceReadsAllOnes) {
    ConfigSpace space(backend);
    ConfigPorts ports(space);
    // The function addressed does exist, so only the cleared bit 31 can turn the answer into all
    // ones.
    ports.write(kAddress, 4, mech1(1, 0, 0, 0) & 0x7FFFFFFF);
    EXPECT_EQ(ports.read(kData, 4), 0xFFFFFFFFu);
    ports.write(kAddress, 4, mech1(7, 31, 0, 0));
    EXPECT_EQ(ports.read(kData, 2), 0xFFFFu);
    EXPECT_TRUE(backend.accesses.empty());
}

TEST_F(ConfigSpaceTest, Mechanism1NarrowAddressPortAccessesNeitherLatchNorReachTheChipset) {
    ConfigSpace space(backend);
    ConfigPorts ports(space);
    ports.write(kAddress, 4, mech1(1, 0, 0, 0));
    ports.write(kAddress + 1, 1, 0x06);  // the reset control register on real chipsets
    ports.write(kAddress, 2, 0x1234);
    // Only a four-byte write at 0xCF8 changes the latch, so it still holds the first address, and
    // the data read below reaches the same card.
    EXPECT_EQ(ports.read(kAddress, 4), mech1(1, 0, 0, 0));
    EXPECT_EQ(ports.read(kAddress + 1, 1), 0xFFu);
    EXPECT_EQ(ports.read(kData, 2), 0x1002u);
}

TEST_F(ConfigSpaceTest, Mechanism1MisalignedDataAccessesAddressNothing) {
    ConfigSpace space(backend);
    ConfigPorts ports(space);
    ports.write(kAddress, 4, mech1(1, 0, 0, 0));
    // A word at lane 1 is misaligned, and a dword at lane 2 would run past the data port's four
    // bytes. Both read as ones at their own width, with no raw access.
    EXPECT_EQ(ports.read(kData + 1, 2), 0xFFFFu);
    EXPECT_EQ(ports.read(kData + 2, 4), 0xFFFFFFFFu);
    EXPECT_TRUE(backend.accesses.empty());
}

TEST_F(ConfigSpaceTest, Mechanism1DataWritesReachTheAddressedRegister) {
    ConfigSpace space(backend);
    ConfigPorts ports(space);
    ports.write(kAddress, 4, mech1(1, 0, 0, 0x04));
    ports.write(kData, 2, 0x0007);
    EXPECT_EQ(backend.space({1, 0, 0})[4], 0x07);
    ASSERT_EQ(backend.accesses.size(), 1u);
    EXPECT_TRUE(backend.accesses[0].write);
    // The word goes out as a single two-byte write, with no read of the dword around it first.
    EXPECT_EQ(backend.accesses[0].length, 2u);
}

TEST(LibpciBackend, ScansAFakeTreeInOrderAndReadsAndWritesItsFiles) {
    FakePciTree fake;
    fake.addDisplay({2, 0, 0}, 0x10DE, 0x0110, 0x02);
    fake.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    fake.addDisplay({1, 0, 0}, 0x1002, 0x5157, 0x10);
    std::string why;
    auto backend = LibpciBackend::open(fake.pciRoot(), why);
    ASSERT_TRUE(backend) << why;
    // The functions were added as bus 2, 0, 1, so this order comes from the scan and not from the
    // adding.
    const std::vector<PciFunctionAddress> expected = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_EQ(backend->functions(), expected);

    std::uint8_t ids[4] = {};
    ASSERT_TRUE(backend->read({1, 0, 0}, 0, ids));
    EXPECT_EQ(ids[0], 0x02);
    EXPECT_EQ(ids[1], 0x10);
    EXPECT_EQ(ids[3], 0x51);
    // The bytes are in configuration-space order, low byte first, so this is 0xD0000001 written to
    // register 0x30.
    const std::uint8_t romBase[4] = {0x01, 0x00, 0x00, 0xD0};
    ASSERT_TRUE(backend->write({1, 0, 0}, 0x30, romBase));
    const auto header = fake.config({1, 0, 0});
    EXPECT_EQ(header[0x30], 0x01);
    EXPECT_EQ(header[0x33], 0xD0);
    // Past the end of the file the kernel would show: refused, not invented.
    std::uint8_t beyond[4] = {};
    EXPECT_FALSE(backend->read({1, 0, 0}, 0x100, beyond));
}

// By default libpci ends the process on a fatal error. Here open has to return empty and name the
// path in its reason, and a failed open must not spoil the next one.
TEST(LibpciBackend, AMissingTreeComesBackAsAReasonInsteadOfEndingTheProcess) {
    std::string why;
    auto backend = LibpciBackend::open("/nonexistent/vorlex/pci", why);
    EXPECT_FALSE(backend);
    EXPECT_NE(why.find("/nonexistent/vorlex/pci"), std::string::npos) << why;
    // The handler is left usable: a good tree opens afterwards.
    FakePciTree fake;
    fake.addFunction({0, 0, 0}, 0x8086, 0x1237, 0x060000);
    EXPECT_TRUE(LibpciBackend::open(fake.pciRoot(), why));
}

TEST(LibpciBackend, AnUnreadableConfigFileFailsTheRead) {
    FakePciTree fake;
    fake.addDisplay({1, 0, 0}, 0x1002, 0x5157, 0x02);
    fake.makeConfigUnreadable({1, 0, 0});
    std::string why;
    auto backend = LibpciBackend::open(fake.pciRoot(), why);
    // The unreadable file does not stop the tree from opening; the failure appears only at the
    // read, which returns false and leaves its reason in lastProblem().
    ASSERT_TRUE(backend) << why;
    std::uint8_t ids[4] = {};
    EXPECT_FALSE(backend->read({1, 0, 0}, 0, ids));
    EXPECT_FALSE(backend->lastProblem().empty());
}

}  // namespace
}  // namespace vorlex::linuxhw

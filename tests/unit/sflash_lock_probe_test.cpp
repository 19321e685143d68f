// The lock probes, and what the lock check does when a part takes the probe: a part that
// programs and erases without its write latch (as a faulty or counterfeit part may) has the
// probe's complement written into it, and must get its old contents back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ati/sflash.h"
#include "recording_serial_part.h"
#include "seprom_bench.h"

namespace vorlex {
namespace {

using testing::BenchPart;
using testing::RecordingSerialPart;
using testing::SepromBench;
using Frame = RecordingSerialPart::Frame;

constexpr std::uint32_t kSize = 0x10000;
constexpr std::uint8_t kLatch = 0x02;

std::vector<std::uint8_t> pattern(std::uint32_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::uint32_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + seed + (i >> 9));
    return data;
}

// 64 KiB that keeps a write latch for its status but programs and erases whatever it says.
struct LatchlessPart {
    explicit LatchlessPart(std::vector<std::uint8_t> contents)
        : memory(std::move(contents)),
          pins([this](const Frame& f) { return answer(f); }, [this](const Frame& f) { frameEnds(f); }) {}

    std::uint32_t address(const Frame& f) const {
        return (static_cast<std::uint32_t>(f[1]) << 16 | f[2] << 8 | f[3]) % kSize;
    }
    std::uint8_t answer(const Frame& f) const {
        if (f[0] == 0x05) return latch ? kLatch : 0;
        if (f[0] == 0x03 && f.size() >= 4) return memory[(address(f) + f.size() - 4) % kSize];
        return 0xFF;
    }
    void frameEnds(const Frame& f) {
        if (f.empty()) return;
        switch (f[0]) {
        case 0x06: latch = true; break;
        case 0x04: latch = false; break;
        case 0x62:
        case 0xC7:
            std::fill(memory.begin(), memory.end(), 0xFF);
            latch = false;
            break;
        case 0x02:
            for (std::size_t k = 4; k < f.size(); ++k) memory[(address(f) + k - 4) % kSize] &= f[k];
            latch = false;
            break;
        default: break;
        }
    }

    std::vector<std::uint8_t> memory;
    bool latch = false;
    RecordingSerialPart pins;
};

TEST(SerialLockProbe, ProbeOfAPartThatTakesItSaysNotLockedAndTheContentsComeBack) {
    const std::vector<std::uint8_t> old = pattern(kSize, 3);
    LatchlessPart part(old);
    SepromBench bench(part.pins);

    EXPECT_STREQ(SFCheckLockATMEL(bench.run(), bench.reg(), bench.rom(), old.data(), kSize),
                 "Serial Flash ROM is not locked.");
    EXPECT_NE(part.memory, old);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);

    std::vector<std::uint8_t> copy(0x20000, 0xFF);
    std::copy(old.begin(), old.end(), copy.begin());
    SFRestoreContents(bench.run(), bench.reg(), bench.rom(), kRomAt25F512, copy.data(), kSize, kSize, false);
    EXPECT_EQ(part.memory, old);
    EXPECT_FALSE(part.latch);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

TEST(SerialLockProbe, RestoreOnAnHdcpChipKeepsTheTopKilobyte) {
    // The probe stays below 0xFC00; the chip erase of the restore must not lose the rest.
    const std::vector<std::uint8_t> old = pattern(kSize, 9);
    LatchlessPart part(old);
    SepromBench bench(part.pins);
    constexpr std::uint32_t kCheckLength = 0xFC00;
    ASSERT_NE(SFCheckLockATMEL(bench.run(), bench.reg(), bench.rom(), old.data(), kCheckLength), nullptr);

    std::vector<std::uint8_t> copy(0x20000, 0xFF);
    std::copy(old.begin(), old.begin() + kCheckLength, copy.begin());
    SFRestoreContents(bench.run(), bench.reg(), bench.rom(), kRomAt25F512, copy.data(), kCheckLength, kSize, true);
    EXPECT_EQ(part.memory, old);
}

// The catalogue's parts honour their latch: with writing disabled nothing the probe sends
// is taken, so the part counts as locked and is not touched.
struct ProbeCase {
    const char* part;
    bool atmelProbe;
};

class SerialLockProbeCatalogue : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(SerialLockProbeCatalogue, LatchClearPartIsLockedAndUnchanged) {
    const ProbeCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    const std::vector<std::uint8_t> old = pattern(size, 0x40);
    SepromBench bench(BenchPart(c.part, old));
    const auto probe = c.atmelProbe ? SFCheckLockATMEL : SFCheckLockISSI;
    EXPECT_EQ(probe(bench.run(), bench.reg(), bench.rom(), old.data(), size), nullptr);
    EXPECT_EQ(bench.contents(), old);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

TEST_P(SerialLockProbeCatalogue, LatchSetIsReportedWithoutAnyProbeWrite) {
    const ProbeCase& c = GetParam();
    const std::uint32_t size = sim::findPart(c.part)->size;
    const std::vector<std::uint8_t> old = pattern(size, 0x41);
    SepromBench bench(BenchPart(c.part, old));
    // Write enable through the controller's own instruction.
    bench.reg()[kSepromCntl1 / 4] = 0x09000001;
    bench.rom()[0] = 0;
    bench.tap().clear();
    const auto probe = c.atmelProbe ? SFCheckLockATMEL : SFCheckLockISSI;
    EXPECT_STREQ(probe(bench.run(), bench.reg(), bench.rom(), old.data(), size), "write is not disabled.");
    EXPECT_EQ(bench.tap().count(0x02), 0);
    EXPECT_EQ(bench.contents(), old);
    EXPECT_EQ(bench.cntl2(), SepromBench::kEntryCntl2);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialLockProbeCatalogue,
                         ::testing::Values(ProbeCase{"AT25F512", true}, ProbeCase{"M25P05", true},
                                           ProbeCase{"SST25VF512", false}, ProbeCase{"PM25LV010", false},
                                           ProbeCase{"ICE25P05", false}),
                         [](const ::testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.part); });

}  // namespace
}  // namespace vorlex

// The simulator's faults for the checks a program command makes after it has written the
// part: a part whose write protection never takes ("lock-ignored", for the lock check), a
// cell that loses a byte a while after it was programmed ("fades:OFFSET", for the final
// verify), and an NVIDIA card whose PROM enable register sticks partway through a run
// ("prom-stuck-after:COUNT", for a backup whose read fails). Each is also held against the
// same part without the fault, so a test shows what the fault changes and only that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash_test_bench.h"
#include "sim/flash_array.h"
#include "sim/machine_file.h"
#include "sim/nv_card.h"
#include "sim_harness.h"

namespace vorlex::sim {
namespace {

using testing::PartBench;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kByteProgram = 0xA0;  // also the page EEPROMs' SDP enable
constexpr std::uint8_t kChipErase = 0x10;    // after the 0x80 six-cycle setup
constexpr std::uint64_t kSettleUs = 20000;   // longer than any byte program or page write cycle
constexpr std::uint64_t kChipEraseUs = 200000;

// SPI instructions and status bits (the common instruction set).
constexpr std::uint8_t WREN = 0x06;
constexpr std::uint8_t WRSR = 0x01;
constexpr std::uint8_t EWSR = 0x50;
constexpr std::uint8_t PAGE_PROGRAM = 0x02;
constexpr std::uint8_t READ = 0x03;
constexpr std::uint8_t kProtect = 0x0C;  // the block-protection bits
constexpr std::uint64_t kSerialSettleUs = 100000;

std::vector<std::string> faultsIf(bool on, const std::string& fault) {
    return on ? std::vector<std::string>{fault} : std::vector<std::string>{};
}

// ---- lock-ignored ----

// A locked byte-program part (its write-protect pin held) ignores program and erase; with
// the fault the pin has no effect.
TEST(LockIgnored, ByteProgramPartProgramsAndErasesThoughLocked) {
    for (bool ignored : {false, true}) {
        PartBench bench("SST39SF010", Bytes(0x20000, 0x5A), /*locked=*/true, faultsIf(ignored, "lock-ignored"));
        bench.command(kByteProgram);
        bench.parallel().write(0x10, 0x00);
        bench.advanceUs(kSettleUs);
        EXPECT_EQ(bench.parallel().read(0x10), ignored ? 0x00 : 0x5A) << "ignored " << ignored;
        bench.sixCycleCommand(kChipErase);
        bench.advanceUs(kChipEraseUs);
        EXPECT_EQ(bench.parallel().read(0x20), ignored ? 0xFF : 0x5A) << "ignored " << ignored;
        EXPECT_EQ(bench.part().chipErases(), ignored ? 1u : 0u);
        // Plain writes never program a byte-program part, protected or not.
        bench.parallel().write(0x30, 0x00);
        bench.advanceUs(kSettleUs);
        EXPECT_EQ(bench.parallel().read(0x30), ignored ? 0xFF : 0x5A) << "ignored " << ignored;
    }
}

// A page EEPROM takes a page after the SDP enable sequence either way; with the fault the
// sequence leaves protection off, so plain writes (the lock probe's) are taken afterwards,
// and a part powered up "locked" takes them from the start.
TEST(LockIgnored, PageEepromStaysUnprotectedAfterTheEnableSequence) {
    for (bool ignored : {false, true}) {
        PartBench bench("AT29C512", Bytes(0x10000, 0x5A), /*locked=*/true, faultsIf(ignored, "lock-ignored"));
        bench.parallel().write(0x10, 0x01);
        bench.advanceUs(kSettleUs);
        EXPECT_EQ(bench.parallel().read(0x10), ignored ? 0x01 : 0x5A) << "locked at power-up; ignored " << ignored;

        bench.command(kByteProgram);
        bench.parallel().write(0x200, 0x02);
        bench.advanceUs(kSettleUs);
        EXPECT_EQ(bench.parallel().read(0x200), 0x02) << "the page after the sequence; ignored " << ignored;

        bench.parallel().write(0x300, 0x03);
        bench.advanceUs(kSettleUs);
        EXPECT_EQ(bench.parallel().read(0x300), ignored ? 0x03 : 0x5A) << "a plain write after; ignored " << ignored;
        EXPECT_EQ(bench.parallel().read(0x301), ignored ? 0xFF : 0x5A) << "the rest of that page";
    }
}

// A serial part keeps its block-protection bits clear: a status write cannot set them, a
// "locked" part and the SST25VF512 (protected at power-up) start without them, and the part
// programs where it would refuse.
TEST(LockIgnored, SerialPartKeepsItsBlockProtectionBitsClear) {
    for (const char* name : {"M25P05", "SST25VF512"}) {
        for (bool ignored : {false, true}) {
            const std::string what = std::string(name) + (ignored ? " ignoring its lock" : "");
            PartBench bench(name, Bytes(0x10000, 0xFF), /*locked=*/true, faultsIf(ignored, "lock-ignored"));
            EXPECT_EQ(bench.readStatus() & kProtect, ignored ? 0 : kProtect) << what;
            const bool sst = std::string(name) == "SST25VF512";
            bench.frame({sst ? EWSR : WREN});
            bench.frame({WRSR, kProtect});
            bench.advanceUs(kSerialSettleUs);
            EXPECT_EQ(bench.readStatus() & kProtect, ignored ? 0 : kProtect) << what << ", after a status write";
            if (sst) continue;  // byte-programmed: its page program is another instruction
            bench.frame({WREN});
            bench.frame({PAGE_PROGRAM, 0x00, 0x01, 0x00, 0x12});
            bench.advanceUs(kSerialSettleUs);
            EXPECT_EQ(bench.frame({READ, 0x00, 0x01, 0x00}, 1)[0], ignored ? 0x12 : 0xFF) << what;
        }
    }
}

// ---- fades:OFFSET ----

// The byte reads as programmed for kFadeAfterUs and erased after, whether it was read in
// between or not; its neighbours keep theirs, and a new program of the cell fades again.
TEST(FadingCell, HoldsAProgrammedByteForAWhileThenReadsErased) {
    PartBench bench("SST39SF010", Bytes(0x20000, 0xFF), false, {"fades:0x100"});
    const auto program = [&](std::uint32_t address, std::uint8_t value) {
        bench.command(kByteProgram);
        bench.parallel().write(address, value);
        bench.advanceUs(kSettleUs);
    };
    const std::uint64_t programmedAt = bench.nowUs();
    program(0x100, 0x12);
    program(0x101, 0x34);
    EXPECT_EQ(bench.parallel().read(0x100), 0x12) << "read back right away";
    bench.advanceUs(programmedAt + kFadeAfterUs - bench.nowUs() - 1);
    EXPECT_EQ(bench.parallel().read(0x100), 0x12) << "just before it fades";
    bench.advanceUs(kSettleUs);
    EXPECT_EQ(bench.contents()[0x100], 0xFF) << "faded, though nothing read it";
    EXPECT_EQ(bench.parallel().read(0x100), 0xFF);
    EXPECT_EQ(bench.parallel().read(0x101), 0x34) << "the byte beside it holds";

    program(0x100, 0x56);
    EXPECT_EQ(bench.parallel().read(0x100), 0x56);
    bench.advanceUs(kFadeAfterUs);
    EXPECT_EQ(bench.parallel().read(0x100), 0xFF);
}

// The same on the other families, through their own ways of writing (a page EEPROM's write
// cycle, a serial page program).
TEST(FadingCell, FadesOnPageEepromsAndSerialPartsToo) {
    PartBench page("AT29C512", Bytes(0x10000, 0x00), false, {"fades:0x201"});
    page.parallel().write(0x200, 0x11);
    page.parallel().write(0x201, 0x22);
    page.advanceUs(kSettleUs);
    EXPECT_EQ(page.parallel().read(0x201), 0x22);
    page.advanceUs(kFadeAfterUs);
    EXPECT_EQ(page.parallel().read(0x201), 0xFF);
    EXPECT_EQ(page.parallel().read(0x200), 0x11);

    PartBench serial("M25P05", Bytes(0x10000, 0xFF), false, {"fades:0x100"});
    serial.frame({WREN});
    serial.frame({PAGE_PROGRAM, 0x00, 0x01, 0x00, 0x12, 0x34});
    serial.advanceUs(kSerialSettleUs);
    EXPECT_EQ(serial.frame({READ, 0x00, 0x01, 0x00}, 2), (Bytes{0xFF, 0x34})) << "faded after the program's time";
}

// ---- prom-stuck-after:COUNT ----

// The register takes COUNT enables of the PROM pins; from the next one on it reads 1 (pins
// disabled) and the window reads nothing, as with "prom-stuck" from the start.
TEST(PromStuckAfter, TheRegisterTakesItsCountOfEnablesThenSticks) {
    using namespace nvreg;
    test::ScratchDir dir;
    const Bytes rom(0x10000, 0x5A);
    dir.write("card.rom", rom);
    Machine machine(parseMachine(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0322", "bus": 1, "slot": 0,
        "flash": "SST39VF512", "rom": "card.rom", "faults": ["prom-stuck-after:0x2"] } ] })",
                                 "test machine", dir.path().string()));
    auto& card = dynamic_cast<NvCard&>(machine.card(0));
    card.memoryWrite(0, kBusControl, 4, kPromAccess);
    for (int enable = 1; enable <= 3; ++enable) {
        card.memoryWrite(0, kPromEnable, 4, 0);
        const bool works = enable <= 2;
        EXPECT_EQ(card.memoryRead(0, kPromEnable, 4), works ? 0u : kPromDisabled) << "enable " << enable;
        EXPECT_EQ(card.memoryRead(0, kPromWindow + 0x10, 1), works ? 0x5Au : 0u) << "enable " << enable;
        card.memoryWrite(0, kPromEnable, 4, kPromDisabled);  // disabling is no enable
    }
}

// The machine file takes the new faults' texts and numbers as it takes the others'.
TEST(FaultTexts, NewFaultsAreKnownAndTheirNumbersChecked) {
    const auto machineWith = [](const std::string& fault) {
        return R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "faults": [")" + fault +
               R"("] } ] })";
    };
    for (const char* good : {"lock-ignored", "fades:0x100", "prom-stuck-after:0x3"})
        EXPECT_NO_THROW(parseMachine(machineWith(good), "m.json", "")) << good;
    for (const char* bad : {"fades:256", "prom-stuck-after:two", "lock-ignored:0x1"})
        EXPECT_THROW(parseMachine(machineWith(bad), "m.json", ""), MachineFileError) << bad;
}

}  // namespace
}  // namespace vorlex::sim

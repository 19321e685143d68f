// Interruption of a program command through vorlex-sim --interrupt-at (the user's Ctrl-C at
// a moment of virtual time). A request that comes before the erase ends the run at once
// with the card as it was found; one that comes during the erase or during the programming
// is held until the part has been written and verified, then the run stops and says so. Both
// end with the interrupted status. The moments are taken from an uninterrupted run of the
// same card: its erase line, the part's erase time and the point where the run finished
// verifying.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/interruption.h"
#include "ati_run.h"
#include "campaign_boards.h"
#include "fixture_commands.h"
#include "image_builder.h"
#include "sim/part_catalogue.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

enum class When { BeforeErase, DuringErase, DuringProgramming };

constexpr const char* kStoppedBefore =
    "Interrupted: stopped before the flash ROM was erased or written; the card is as it was.\n";
constexpr const char* kStoppedAfter = "Interrupted: stopped after the flash ROM was written and verified.\n";
// beep_progress of the NVIDIA path sounds this tone as the programming of the buffer starts.
constexpr const char* kProgrammingTone = "tone 4000 60";

struct InterruptCase {
    const char* name;
    test::Board board;
    const char* part;
    When when;
    const char* tail;  // how the output ends, exactly
};

const std::string kAtiByteChecks = "   File BiosP/N = 113-A1234-101\n";
const std::string kAtiSerialChecks = "BIOS DeviceID = 0x5159 \nASIC DeviceID = 0x5159\n";
const std::string kNvChecks = "ROM file and chip PCI Vendor, Device IDs match.\n";
const std::string kAtiByteDone =
    "Flash type = D4BF, SST39VF512\n65536 of 65536 bytes written\nFlash ROM is locked.\nFlash ROM checksum OK.\n"
    "65536 of 65536 bytes verified.\n";
const std::string kAtiSerialDone = "Flash type = ST M25P05\n65536 of 65536 bytes verified.\n";
const std::string kNvDone = "ROM size = 65536 bytes\nCompared EEPROM with new.rom successfully, no miscompares.\n";

struct TraceEvent {
    std::uint64_t time;
    std::string text;
};

std::vector<TraceEvent> timedEvents(const std::string& trace) {
    std::vector<TraceEvent> events;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || line.find_first_not_of("0123456789") != space || space == 0) continue;
        events.push_back({std::stoull(line.substr(0, space)), line.substr(space + 1)});
    }
    return events;
}

std::optional<std::uint64_t> timeOf(const std::vector<TraceEvent>& events, const std::string& text) {
    for (const TraceEvent& e : events)
        if (e.text == text) return e.time;
    return std::nullopt;
}

void prepare(const test::ScratchDir& dir, test::Board b) {
    for (const auto& line : test::board(b).fixtures) test::runFixtureLine(line, dir.path());
    dir.write("quendrix.cfg", test::exampleConfig());
    dir.write("machine.json", test::boardMachineJson(b));
}

test::SimProcessResult programRun(const test::ScratchDir& dir, std::optional<std::uint64_t> interruptAt) {
    std::vector<std::string> options;
    if (interruptAt) options = {"--interrupt-at", std::to_string(*interruptAt)};
    return test::runSimProcess(VORLEX_SIM_PATH, dir.path(), options, {"-p", "new.rom"}, "");
}

// The moments of an uninterrupted program run of the board.
struct Moments {
    std::uint64_t eraseBegins = 0;
    std::uint64_t programmingBegins = 0;
    std::uint64_t verified = 0;  // where a request that came during the erase is first seen
};

Moments momentsOf(const InterruptCase& c) {
    static std::map<test::Board, Moments> known;
    if (const auto it = known.find(c.board); it != known.end()) return it->second;
    Moments m;
    test::ScratchDir dir;
    prepare(dir, c.board);
    const std::vector<TraceEvent> plain = timedEvents(programRun(dir, std::nullopt).trace);
    const auto erase = timeOf(plain, std::string("erase 0 ") + c.part);
    EXPECT_TRUE(erase.has_value()) << "the uninterrupted run erased nothing";
    m.eraseBegins = erase.value_or(0);
    // The erase takes the part's erase time; the NVIDIA path waits longer and then sounds the
    // programming tone.
    m.programmingBegins = m.eraseBegins + sim::findPart(c.part)->chipEraseUs;
    for (const TraceEvent& e : plain)
        if (e.text == kProgrammingTone && e.time > m.programmingBegins) m.programmingBegins = e.time;

    test::ScratchDir again;
    prepare(again, c.board);
    const auto seen = timeOf(timedEvents(programRun(again, m.eraseBegins + 1).trace), "interrupt seen");
    EXPECT_TRUE(seen.has_value()) << "a request during the erase was never seen";
    m.verified = seen.value_or(0);
    EXPECT_GT(m.verified, m.programmingBegins) << "the request was seen before the programming";
    known[c.board] = m;
    return m;
}

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interruption : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interruption, StopsOnlyWhereTheCardIsSound) {
    const InterruptCase& c = GetParam();
    const Moments m = momentsOf(c);
    std::uint64_t at = 0;
    switch (c.when) {
    case When::BeforeErase: at = 0; break;
    case When::DuringErase: at = m.eraseBegins + 1; break;
    case When::DuringProgramming: at = m.programmingBegins + (m.verified - m.programmingBegins) / 2; break;
    }
    test::ScratchDir dir;
    prepare(dir, c.board);
    const test::Bytes before = test::readFile(dir.path() / "card.rom");
    const test::Bytes image = test::readFile(dir.path() / "new.rom");

    const test::SimProcessResult r = programRun(dir, at);

    const bool written = c.when != When::BeforeErase;
    const std::string tail = c.tail;
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out << r.err;
    EXPECT_EQ(r.status, kStatusInterrupted) << r.err;
    EXPECT_EQ(test::cardLineOf(r.trace),
              test::expectedCardLine(test::boardMachineJson(c.board), dir.path(),
                                     {.erases = written ? 1u : 0u, .programmed = written ? image.size() : 0}));
    const std::vector<TraceEvent> events = timedEvents(r.trace);
    const auto seen = timeOf(events, "interrupt seen");
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(*seen, at);
    const auto erase = timeOf(events, std::string("erase 0 ") + c.part);
    if (written) {
        ASSERT_TRUE(erase.has_value());
        EXPECT_LT(*erase, at) << "the request came before the erase";
        EXPECT_EQ(*seen, m.verified) << "the request was not held until the part was verified";
    } else {
        EXPECT_FALSE(erase.has_value()) << "the part was erased after the request";
    }
    // The part: as it was, or the image (the rest of a larger part erased).
    test::Bytes expected = written ? image : before;
    const test::Bytes after = test::readFile(dir.path() / "card.rom");
    if (expected.size() < after.size()) expected.resize(after.size(), 0xFF);
    EXPECT_TRUE(after == expected) << (written ? "the part does not hold the image" : "the part was changed");
}

// How each run's output ends: the checks, or the whole flash, then the line of the stop.
const std::string kAtiByteStoppedBefore = kAtiByteChecks + kStoppedBefore;
const std::string kAtiByteStoppedAfter = kAtiByteDone + kStoppedAfter;
const std::string kAtiSerialStoppedBefore = kAtiSerialChecks + kStoppedBefore;
const std::string kAtiSerialStoppedAfter = kAtiSerialDone + kStoppedAfter;
const std::string kNvStoppedBefore = kNvChecks + kStoppedBefore;
const std::string kNvStoppedAfter = kNvDone + kStoppedAfter;

const InterruptCase kCases[] = {
    {.name = "ati_parallel_before_erase", .board = test::Board::AtiByte, .part = "SST39VF512", .when = When::BeforeErase, .tail = kAtiByteStoppedBefore.c_str()},
    {.name = "ati_parallel_during_erase", .board = test::Board::AtiByte, .part = "SST39VF512", .when = When::DuringErase, .tail = kAtiByteStoppedAfter.c_str()},
    {.name = "ati_parallel_during_programming", .board = test::Board::AtiByte, .part = "SST39VF512", .when = When::DuringProgramming, .tail = kAtiByteStoppedAfter.c_str()},
    {.name = "ati_serial_before_erase", .board = test::Board::AtiSerial, .part = "M25P05", .when = When::BeforeErase, .tail = kAtiSerialStoppedBefore.c_str()},
    {.name = "ati_serial_during_erase", .board = test::Board::AtiSerial, .part = "M25P05", .when = When::DuringErase, .tail = kAtiSerialStoppedAfter.c_str()},
    {.name = "ati_serial_during_programming", .board = test::Board::AtiSerial, .part = "M25P05", .when = When::DuringProgramming, .tail = kAtiSerialStoppedAfter.c_str()},
    {.name = "nv_parallel_before_erase", .board = test::Board::NvParallel, .part = "SST39SF010", .when = When::BeforeErase, .tail = kNvStoppedBefore.c_str()},
    {.name = "nv_parallel_during_erase", .board = test::Board::NvParallel, .part = "SST39SF010", .when = When::DuringErase, .tail = kNvStoppedAfter.c_str()},
    {.name = "nv_parallel_during_programming", .board = test::Board::NvParallel, .part = "SST39SF010", .when = When::DuringProgramming, .tail = kNvStoppedAfter.c_str()},
    {.name = "nv_serial_before_erase", .board = test::Board::NvSerial, .part = "M25P05", .when = When::BeforeErase, .tail = kNvStoppedBefore.c_str()},
    {.name = "nv_serial_during_erase", .board = test::Board::NvSerial, .part = "M25P05", .when = When::DuringErase, .tail = kNvStoppedAfter.c_str()},
    {.name = "nv_serial_during_programming", .board = test::Board::NvSerial, .part = "M25P05", .when = When::DuringProgramming, .tail = kNvStoppedAfter.c_str()},
};

INSTANTIATE_TEST_SUITE_P(Runs, Interruption, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlex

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

// The last moment a request is honoured: right before the part's first erase or program
// command, after the backup and after every check and wait that come before it. From the
// moment of the backup on, each request is seen where the program next looks; a request
// just after the moment it was seen is seen at the next look, until one is held until the
// part has been written and verified. The last moment L that still stopped the run before
// anything was written must lie right before the erase (or, on a part without one, right
// before its first page: the request one microsecond later finds the part written).
struct LastMomentCase {
    const char* name;
    test::Board board;
    const char* part;
    bool erased;  // the part is chip-erased before it is programmed
    // With the erase, the most its trace line may come after L (the commands and the waits of
    // the erase sequence itself); without, the most each page may take beyond the part's write
    // cycle (its loads, polls and read-back).
    std::uint64_t withinUs;
};

void PrintTo(const LastMomentCase& c, std::ostream* os) { *os << c.name; }

// The program looks for a request at most this many times from the backup to the erase.
constexpr int kMostLooksBeforeWriting = 3;

// A request at that moment, on a fresh copy of the board.
struct InterruptedRun {
    test::SimProcessResult result;
    test::Bytes image;
    test::Bytes before;  // the part as the run found it
    test::Bytes after;
    std::optional<std::uint64_t> seen;
};

InterruptedRun interruptedAt(test::Board b, std::optional<std::uint64_t> at) {
    test::ScratchDir dir;
    prepare(dir, b);
    InterruptedRun run;
    run.before = test::readFile(dir.path() / "card.rom");
    run.image = test::readFile(dir.path() / "new.rom");
    run.result = programRun(dir, at);
    run.after = test::readFile(dir.path() / "card.rom");
    run.seen = timeOf(timedEvents(run.result.trace), "interrupt seen");
    return run;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the run printed before its stop line is what the uninterrupted run printed up to there.
void expectStoppedAfterItsOwnLines(const std::string& out, const std::string& stopLine, const std::string& whole) {
    ASSERT_TRUE(endsWith(out, stopLine)) << out;
    const std::string printed = out.substr(0, out.size() - stopLine.size());
    EXPECT_EQ(whole.substr(0, printed.size()), printed) << "the run printed other lines than the uninterrupted one";
}

class LastMoment : public ::testing::TestWithParam<LastMomentCase> {};

TEST_P(LastMoment, IsRightBeforeTheFirstEraseOrProgramCommand) {
    const LastMomentCase& c = GetParam();
    // The NVIDIA boards' images carry no control block: their runs end on the version report,
    // after the part was written and verified.
    const InterruptedRun plain = interruptedAt(c.board, std::nullopt);
    ASSERT_TRUE(plain.after != plain.before) << "the uninterrupted run did not write the part\n" << plain.result.out;
    const std::vector<TraceEvent> events = timedEvents(plain.result.trace);
    const auto backup = timeOf(events, "backup");
    ASSERT_TRUE(backup.has_value()) << "the uninterrupted run was never asked for its backup";
    const auto erase = timeOf(events, std::string("erase 0 ") + c.part);
    EXPECT_EQ(erase.has_value(), c.erased) << "the part was erased, or not, unlike its kind";

    const test::ScratchDir machineDir;
    const std::string machine = test::boardMachineJson(c.board);
    const std::string untouchedLine = test::expectedCardLine(machine, machineDir.path(), {.erases = 0, .programmed = 0});
    std::uint64_t at = *backup;
    std::optional<std::uint64_t> last;
    std::optional<InterruptedRun> late;
    for (int look = 0; look <= kMostLooksBeforeWriting && !late; ++look) {
        InterruptedRun run = interruptedAt(c.board, at);
        ASSERT_TRUE(run.seen.has_value()) << "the request at " << at << " was never seen";
        EXPECT_EQ(run.result.status, kStatusInterrupted) << run.result.out << run.result.err;
        if (!endsWith(run.result.out, kStoppedBefore)) {
            ASSERT_TRUE(last.has_value()) << "a request at the backup was held past the writing\n" << run.result.out;
            late = std::move(run);
            break;
        }
        // Stopped before: nothing written, the card put back, only the lines of the checks.
        expectStoppedAfterItsOwnLines(run.result.out, kStoppedBefore, plain.result.out);
        EXPECT_EQ(test::cardLineOf(run.result.trace), untouchedLine) << "request at " << at;
        EXPECT_TRUE(run.after == run.before) << "the part was changed after a request at " << at;
        last = run.seen;
        at = *run.seen + 1;
    }
    ASSERT_TRUE(late.has_value()) << "the program still looked for a request after " << kMostLooksBeforeWriting
                                  << " looks since the backup";
    ASSERT_TRUE(last.has_value());
    if (c.erased) {
        ASSERT_TRUE(erase.has_value());
        EXPECT_LT(*last, *erase);
        EXPECT_LE(*erase - *last, c.withinUs) << "the request was last looked for long before the erase";
    } else {
        // No wait between L and the first page: from L the programming of the image takes
        // each page's write cycle and little more.
        const auto done = timeOf(events, "program-done 0 " + std::to_string(plain.image.size()));
        ASSERT_TRUE(done.has_value());
        const sim::PartSpec* spec = sim::findPart(c.part);
        ASSERT_NE(spec, nullptr);
        const std::uint64_t pages = plain.image.size() / spec->pageSize;
        EXPECT_LE(*done - *last, pages * (spec->pageProgramUs + c.withinUs))
            << "the request was last looked for long before the first page";
    }

    // One microsecond after the last moment: held until the part was written and verified.
    expectStoppedAfterItsOwnLines(late->result.out, kStoppedAfter, plain.result.out);
    EXPECT_EQ(test::cardLineOf(late->result.trace),
              test::expectedCardLine(machine, machineDir.path(), {.erases = erase ? 1u : 0u, .programmed = late->image.size()}));
    test::Bytes expected = late->image;
    if (expected.size() < late->after.size()) expected.resize(late->after.size(), 0xFF);
    EXPECT_TRUE(late->after == expected) << "the part does not hold the image";
}

// How long after the last moment each erase sequence may reach its erase line: its commands
// and the waits that belong to the sequence itself.
constexpr std::uint64_t kAtiEraseSetupUs = 50'000 + 10;     // setup cycles, the 50 ms pause, erase cycles
constexpr std::uint64_t kAtiAmicEraseUs = 10;               // the six cycles, after its three-second wait
constexpr std::uint64_t kAtiSerialSettleUs = 10'000 + 100;  // write enable, the 10 ms settle, the erase kick
constexpr std::uint64_t kAtiSerialSstUs = 100;              // status, unprotect, write enable, the erase kick
constexpr std::uint64_t kNvParallelEraseUs = 2;             // the six cycles, back to back
constexpr std::uint64_t kNvSerialEraseUs = 200;             // write enable and the erase, bit by bit
constexpr std::uint64_t kNvSerialUnprotectUs = 5'000 + 1'000;  // the status write and its 5 ms wait first
constexpr std::uint64_t kNvByteCommandEraseUs = 1'000;         // write enable and the six-byte erase
// What a page takes beyond its write cycle: 128 loads, the polls, the read-back.
constexpr std::uint64_t kPageBeyondWriteCycleUs = 1'000;

const LastMomentCase kLastMomentCases[] = {
    {.name = "ati_parallel_byte", .board = test::Board::AtiByte, .part = "SST39VF512", .erased = true, .withinUs = kAtiEraseSetupUs},
    {.name = "ati_parallel_page", .board = test::Board::AtiPage, .part = "AT29C512", .erased = false, .withinUs = kPageBeyondWriteCycleUs},
    {.name = "ati_parallel_amic", .board = test::Board::AtiAmic, .part = "A290011", .erased = true, .withinUs = kAtiAmicEraseUs},
    {.name = "ati_serial_st", .board = test::Board::AtiSerial, .part = "M25P05", .erased = true, .withinUs = kAtiSerialSettleUs},
    {.name = "ati_serial_sst", .board = test::Board::AtiSerialSst, .part = "SST25VF512", .erased = true, .withinUs = kAtiSerialSstUs},
    {.name = "nv_parallel_byte", .board = test::Board::NvParallel, .part = "SST39SF010", .erased = true, .withinUs = kNvParallelEraseUs},
    {.name = "nv_parallel_page", .board = test::Board::NvPage, .part = "AT29C512", .erased = false, .withinUs = kPageBeyondWriteCycleUs},
    {.name = "nv_parallel_page_erased", .board = test::Board::NvPageErased, .part = "W29EE011", .erased = true, .withinUs = kNvParallelEraseUs},
    {.name = "nv_serial_pages", .board = test::Board::NvSerial, .part = "M25P05", .erased = true, .withinUs = kNvSerialEraseUs},
    {.name = "nv_serial_auto_increment", .board = test::Board::NvSerialAai, .part = "SST25VF512", .erased = true, .withinUs = kNvSerialUnprotectUs},
    {.name = "nv_serial_byte_command", .board = test::Board::NvSerialByteCommand, .part = "SST45LF010", .erased = true, .withinUs = kNvByteCommandEraseUs},
};

INSTANTIATE_TEST_SUITE_P(Paths, LastMoment, ::testing::ValuesIn(kLastMomentCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorlex

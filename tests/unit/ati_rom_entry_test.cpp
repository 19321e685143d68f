// Parallel part entries of quendrix.cfg whose size or page size reach past the ROM window:
// the line that refuses them, the lock probe that does not write through them, and the
// commands that refuse them before the part is written (the end-to-end cases of the same
// names compare their standard output, status, trace and ROM; here their standard error).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/run.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "fake_platform.h"
#include "inprocess_case.h"
#include "parallel_board.h"

namespace vorlex::test {
namespace {

constexpr WORD kPart = 0xB5BF;
constexpr WORD kOtherPart = 0x5D1F;

struct EntryCase {
    const char* name;
    DWORD size;
    std::int32_t pageSize;
    DWORD length;          // what the command covers besides the part
    const char* program;   // romEntryRefusal: empty, or the line after "quendrix.cfg: rom b5bf SST39SF020: "
    const char* probe;     // romPagesRefusal over length, the same way
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// A test's name from its case's name: letters and digits kept, everything else '_'.
template <class Case>
std::string testName(const ::testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* p = param.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

const char* const kSizeTooLarge = "size 0x40000 is larger than the 0x20000 bytes the ROM window shows";

const EntryCase kEntryCases[] = {
    {"byte part the size of the window", 0x20000, 0, 0x20000, "", ""},
    {"byte part past the buffers", 0x40000, 0, 0x10000, kSizeTooLarge, ""},
    {"byte part one byte past the window", 0x20001, 0, 0x10000,
     "size 0x20001 is larger than the 0x20000 bytes the ROM window shows", ""},
    {"page part past the window: the probe is not concerned", 0x40000, 128, 0x10000,
     "size 0x40000 is larger than the 0x20000 bytes the ROM window shows", ""},
    {"128-byte pages", 0x20000, 128, 0x10000, "", ""},
    {"pages of half the window", 0x20000, 0x10000, 0x20000, "", ""},
    {"page size -1", 0x10000, -1, 0x10000, "page size -1 is negative", "page size -1 is negative"},
    {"largest page size", 0x10000, 0x7FFFFFFF, 0x10000,
     "pages of 2147483647 bytes reach past the 0x20000 bytes the ROM window shows",
     "pages of 2147483647 bytes reach past the 0x20000 bytes the ROM window shows"},
    // Pages at 0 and 0x18000: the second ends at 0x30000.
    {"pages that do not divide the window", 0x20000, 0x18000, 0x10000,
     "pages of 98304 bytes reach past the 0x20000 bytes the ROM window shows", ""},
    // The part fits in one page, the length the command covers takes two.
    {"length past the part", 0x8000, 0x18000, 0x1FC00,
     "pages of 98304 bytes reach past the 0x20000 bytes the ROM window shows",
     "pages of 98304 bytes reach past the 0x20000 bytes the ROM window shows"},
    {"page size not a power of two within the window", 0x10000, 100, 0xFC00, "", ""},
};

class RomEntry : public ::testing::TestWithParam<EntryCase> {
protected:
    FakePlatform platform;
    vorlex::Run run{platform};

    void SetUp() override {
        run.config.rominfo.assign(kMaxRoms, ROMINFO{});
        add(kOtherPart, "AT29C512", 0x10000, 128);
    }
    void add(WORD id, const char* desc, DWORD size, std::int32_t pageSize) {
        ROMINFO& r = run.config.rominfo[run.config.nrom++];
        r.id = id;
        std::snprintf(r.desc, sizeof r.desc, "%s", desc);
        r.size = size;
        r.segsize = static_cast<DWORD>(pageSize);
    }
    static std::string line(const char* reason) {
        return *reason ? std::string("quendrix.cfg: rom b5bf SST39SF020: ") + reason + "\n" : std::string();
    }
};

TEST_P(RomEntry, RefusesWhatReachesPastTheWindow) {
    const EntryCase& c = GetParam();
    add(kPart, "SST39SF020", c.size, c.pageSize);
    EXPECT_EQ(romEntryRefusal(run, kPart, c.length), line(c.program));
    EXPECT_EQ(romPagesRefusal(run, kPart, c.length), line(c.probe));
}

INSTANTIATE_TEST_SUITE_P(Entries, RomEntry, ::testing::ValuesIn(kEntryCases), testName<EntryCase>);

TEST_F(RomEntry, TheFirstEntryOfAPartIsTheOneJudged) {
    add(kPart, "SST39SF010", 0x20000, 0);
    add(kPart, "SST39SF020", 0x40000, -1);
    EXPECT_EQ(romEntryRefusal(run, kPart, 0x10000), "");
    EXPECT_EQ(RomSize(run, kPart), 0x20000u);
}

TEST_F(RomEntry, APartWithoutEntryIsNotRefusedHere) {
    // The program command reports an unknown part on its own.
    EXPECT_EQ(romEntryRefusal(run, kPart, 0x10000), "");
    EXPECT_EQ(romPagesRefusal(run, kPart, 0x10000), "");
}

// The lock probe on an unprotected page part (which takes plain writes): with a page size
// that reaches past the window it writes nothing, with a sound one it probes and puts back.
struct ProbeCase {
    const char* name;
    DWORD pageSize;
    DWORD result;
    bool written;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const ProbeCase kProbeCases[] = {
    {"page size -1", 0xFFFFFFFF, 0, false},
    {"largest page size", 0x7FFFFFFF, 0, false},
    {"a page one byte larger than the window", 0x20001, 0, false},
    {"the part's own pages", 128, 0, true},
};

class LockProbeThroughEntry : public ::testing::TestWithParam<ProbeCase> {
protected:
    ScratchDir dir;
};

TEST_P(LockProbeThroughEntry, WritesOnlyWithinTheWindow) {
    const ProbeCase& c = GetParam();
    Bytes before(0x10000);
    for (std::uint32_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 29 + 3);
    ParallelBoard board({"AT29C512", "straight", false, {}}, before);
    EXPECT_EQ(RomChecklock(board.run(), board.rom(), 0x10000, c.pageSize), c.result);
    EXPECT_EQ(board.contents(), before);
    EXPECT_EQ(board.bytesProgrammed() > 0, c.written);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, LockProbeThroughEntry, ::testing::ValuesIn(kProbeCases), testName<ProbeCase>);

// The end-to-end cases of entries that cannot be honoured: their status and the one line on
// standard error (standard output, trace and ROM are the case runner's).
struct CommandCase {
    const char* name;
    int status;
    const char* standardError;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase kCommandCases[] = {
    {"ati-program-cfg-size-past-buffer", 1,
     "quendrix.cfg: rom b5bf SST39SF020: size 0x40000 is larger than the 0x20000 bytes the ROM window shows\n"},
    {"ati-program-cfg-size-past-window", 1,
     "quendrix.cfg: rom b5bf SST39SF010: size 0x28000 is larger than the 0x20000 bytes the ROM window shows\n"},
    {"ati-program-cfg-page-size-negative", 1, "quendrix.cfg: rom 5d1f AT29C512: page size -1 is negative\n"},
    {"ati-info-cfg-page-size-huge", 0,
     "quendrix.cfg: rom 5d1f AT29C512: pages of 2147483647 bytes reach past the 0x20000 bytes the ROM window shows\n"},
    // Only what the window shows is compared and put back: nothing to say.
    {"ati-info-remapped-cfg-size-past-window", 0, ""},
};

class EntryCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(EntryCommand, SaysWhichEntryOnStandardError) {
    const CommandCase& c = GetParam();
    // This file sits in tests/unit of the source tree.
    const auto cases = std::filesystem::path(__FILE__).parent_path().parent_path() / "e2e" / "cases";
    const PreparedCase prepared(cases / c.name);
    ::testing::internal::CaptureStderr();
    const CaseMeasure m = prepared.run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.status, c.status) << m.output;
    EXPECT_EQ(err, c.standardError);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryCommand, ::testing::ValuesIn(kCommandCases), testName<CommandCase>);

}  // namespace
}  // namespace vorlex::test

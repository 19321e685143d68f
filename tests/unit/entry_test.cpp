/*
 * Drives the program's entry on a simulated machine with one ATi card, with the real commands
 * replaced by fakes that record their arguments and return a preset status. The fixture clears the
 * record and writes a configuration before each test; a test then sets the results it wants, runs
 * a command line and looks at the recorded calls, the exit status, the output and errorid.tmp. The
 * last tests go past the entry and call the host clock list and the vendor detection directly.
 */
#include "app/vorlex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

constexpr const char* kAtiMachine =
    R"({ "cards": [ { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0 } ] })";
constexpr const char* kConfig = "asic 5157 ffff RV200 ffff 0 0\nrom bfb5 SST39SF010 20000 0\n";

// What the fake commands were called with, and what they answer.
struct Calls {
    // One string per call, in order, with the arguments separated by spaces.
    std::vector<std::string> log;
    // Answer of the program command alone; the other four fakes share otherResult.
    int programResult = 0;
    int otherResult = 0;
    // Value of run.app.uncheck at the moment the program command was called; -1 means it was not
    // called.
    int uncheckSeen = -1;
};
// The fakes capture nothing and reach this object as a global, so it has to be reset for each
// test.
Calls calls;

// A std::string must not be built from a null pointer, and "(null)" lets a test tell a missing
// argument from an empty one.
std::string text(const char* s) { return s ? s : "(null)"; }

// The results are read when a command is called, not when this set is built, so a test may change
// them up to the run.
Commands fakeCommands() {
    Commands c;
    c.ComLnProgram = [](Run& run, const char* num, const char* fn, const char* rb, int mac) {
        calls.log.push_back("program " + text(num) + " " + text(fn) + " " + text(rb) + " " + std::to_string(mac));
        calls.uncheckSeen = run.app.uncheck;
        return calls.programResult;
    };
    c.ComLnSave = [](Run&, const char* num, const char* fn, const char* kb) {
        calls.log.push_back("save " + text(num) + " " + text(fn) + " " + text(kb));
        return calls.otherResult;
    };
    c.ComLnInfo = [](Run&) {
        calls.log.push_back("info");
        return calls.otherResult;
    };
    c.ComTLInfo = [](Run&) {
        calls.log.push_back("version");
        return calls.otherResult;
    };
    c.ComTLChecksum = [](Run&) {
        calls.log.push_back("checksum");
        return calls.otherResult;
    };
    return c;
}

// The tests also remove files by bare name, so the scratch directory has to be the working
// directory while the fixture lives.
struct Entry : ::testing::Test {
    void SetUp() override {
        calls = Calls{};
        dir.write("quendrix.cfg", kConfig);
    }
    // Each call replaces the harness, so trace() and harness->output() speak of the latest run
    // only. The call log is not cleared here and grows over several runs in one test.
    test::ProgramResult run(const std::vector<std::string>& args, const std::string& keys = "") {
        harness = std::make_unique<test::SimHarness>(kAtiMachine, keys);
        return harness->run(args, fakeCommands());
    }
    // Needs an earlier run(); until then harness is null.
    std::string trace() const { return harness->machine().trace().text(); }

    test::ScratchDir dir;
    std::unique_ptr<test::SimHarness> harness;
};

struct DispatchCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> called;
    int status;
};

class Dispatch : public Entry, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, CallsTheCommandWithItsArguments) {
    const DispatchCase& c = GetParam();
    const test::ProgramResult result = run(c.args);
    EXPECT_EQ(calls.log, c.called);
    EXPECT_EQ(result.status, c.status);
}

const std::string kUsageCall;  // no command called: the usage text
// The fakes answer 0 here, so a status of 1 comes from the entry itself. Without a chosen adapter,
// the number passed on is "0" and the last argument 0; -pm passes its own number and 1. With
// options alone, the last one decides: "-ps -d" ends with 1, "-f -ps" with 0. A -nl after a
// complete program command keeps that command from being called.
const DispatchCase kDispatchCases[] = {
    {"checksum", {"-c"}, {"checksum"}, 0},
    {"capital_letter", {"-C"}, {"checksum"}, 0},
    {"slash", {"/v"}, {"version"}, 0},
    {"save_with_count", {"-s", "out.rom", "32"}, {"save 0 out.rom 32"}, 0},
    {"save_without_name", {"-s"}, {"save 0 (null) (null)"}, 0},
    {"info", {"-i"}, {"info"}, 0},
    {"program", {"-p", "bios.rom"}, {"program 0 bios.rom (null) 0"}, 0},
    {"program_slash_capital", {"/P", "bios.rom", "x"}, {"program 0 bios.rom x 0"}, 0},
    {"program_adapter", {"-pm", "1", "bios.rom", "x"}, {"program 1 bios.rom x 1"}, 0},
    {"program_adapter_slash", {"/pm", "2", "bios.rom"}, {"program 2 bios.rom (null) 1"}, 0},
    {"capital_pm_is_usage", {"-PM", "1", "bios.rom"}, {}, 0},
    {"mixed_pm_is_usage", {"-Pm", "1", "bios.rom"}, {}, 0},
    {"pi_is_usage", {"-pi", "bios.rom"}, {}, 0},
    {"long_word_is_usage", {"-program", "bios.rom"}, {}, 0},
    {"no_dash_is_usage", {"p", "bios.rom"}, {}, 1},
    {"unknown_letter", {"-q"}, {}, 1},
    {"lone_dash", {"-"}, {}, 1},
    {"options_before", {"-ps", "-nw", "-p", "bios.rom"}, {"program 0 bios.rom (null) 0"}, 0},
    {"options_after", {"-p", "bios.rom", "-ps", "-nw"}, {"program 0 bios.rom (null) 0"}, 0},
    {"options_between", {"-p", "-f", "bios.rom", "-d"}, {"program 0 bios.rom (null) 0"}, 0},
    {"only_options_last_debug", {"-ps", "-d"}, {}, 1},
    {"only_options_last_force", {"-nw", "-f"}, {}, 1},
    {"only_options_last_ps", {"-f", "-ps"}, {}, 0},
    {"only_options_last_nw", {"-d", "-nw"}, {}, 0},
    {"error_table_anywhere", {"-p", "bios.rom", "-nl"}, {}, 1},
    {"option_words_are_case_sensitive", {"-PS"}, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Words, Dispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Entry, ProgramRepeatsFiveTimesWhileTheAdapterDoesNotOpenThenShowsTheBanner) {
    // Result 3 is the one that is tried again; after the fifth call it becomes the exit status.
    calls.programResult = 3;
    const test::ProgramResult result = run({"-p", "bios.rom", "-ps"}, "x21");
    EXPECT_EQ(calls.log.size(), 5u);
    EXPECT_EQ(result.status, 3);
    // The text searched for is 21 characters long with its newline, so the comparison covers
    // everything printed after it. Of the keys "x21", the first two do not end the wait; the '1'
    // does.
    EXPECT_EQ(result.output.substr(result.output.find("This is ATi VGA card\n") + 21),
              "\n   ERROR 0FL01 : press '1' to continue\n");
    EXPECT_EQ(dir.read("errorid.tmp"), "0FL01\n");
    const std::string t = trace();
    const char* expected[] = {"banner 0x45 0x8c", "banner 0x52 0x8c", "banner 0x52 0x8c", "banner 0x4f 0x8c",
                              "banner 0x52 0x8c", "banner 0x20 0x0c", "banner 0x30 0x0c", "banner 0x46 0x0c",
                              "banner 0x4c 0x0c", "banner 0x30 0x0c", "banner 0x31 0x0c",
                              "key 0x78",         "key 0x32",         "key 0x31"};
    std::size_t at = 0;
    for (const char* e : expected) {
        // The search goes on from the previous hit, so an entry that appears only earlier in the
        // trace counts as missing.
        at = t.find(e, at);
        ASSERT_NE(at, std::string::npos) << e << " missing or out of order in\n" << t;
    }
}

TEST_F(Entry, BannerWithoutWaitUnderNw) {
    calls.programResult = 3;
    const test::ProgramResult result = run({"-nw", "-p", "bios.rom"});
    EXPECT_EQ(result.status, 3);
    const std::string banner = "\n   ERROR 0FL01";
    ASSERT_GE(result.output.size(), banner.size());
    // The output has to end with the banner itself: under -nw there is no prompt after it. Without
    // -ps no result file is written either.
    EXPECT_EQ(result.output.substr(result.output.size() - banner.size()), banner);
    EXPECT_FALSE(dir.exists("errorid.tmp"));
}

TEST_F(Entry, ProgramFailureEndsAtOnceWithoutBannerOrResultFile) {
    calls.programResult = 1;
    const test::ProgramResult result = run({"-ps", "-p", "bios.rom"});
    // Result 1 is final: one call, no retries, and the status is passed on unchanged.
    EXPECT_EQ(calls.log.size(), 1u);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.find("ERROR"), std::string::npos);
    EXPECT_FALSE(dir.exists("errorid.tmp"));
}

TEST_F(Entry, ProgramSuccessWritesNoPass) {
    const test::ProgramResult result = run({"-ps", "-p", "bios.rom"});
    EXPECT_EQ(result.status, 0);
    // A successful -p leaves no PASS behind even with -ps, unlike -pm, -c and -v.
    EXPECT_FALSE(dir.exists("errorid.tmp"));
}

TEST_F(Entry, ChosenAdapterProgramReportsItsResult) {
    calls.programResult = 2;
    EXPECT_EQ(run({"-ps", "-pm", "0", "bios.rom"}).status, 2);
    EXPECT_FALSE(dir.exists("errorid.tmp")) << "already held: no report";

    calls.programResult = 1;
    const test::ProgramResult failed = run({"-ps", "-nw", "-pm", "0", "bios.rom"});
    EXPECT_EQ(failed.status, 1);
    // With -pm, result 1 does write the error code, which the plain -p does not do for the same
    // result.
    EXPECT_EQ(dir.read("errorid.tmp"), "0FL01\n");
    // The log spans both runs above, so two entries mean one call for each.
    EXPECT_EQ(calls.log.size(), 2u) << "no retries for -pm";

    calls.programResult = 0;
    EXPECT_EQ(run({"-ps", "-pm", "0", "bios.rom"}).status, 0);
    EXPECT_EQ(dir.read("errorid.tmp"), "PASS\n");
}

TEST_F(Entry, ChecksumAndVersionWritePassOnlyWhenTheyDidTheirJob) {
    EXPECT_EQ(run({"-c", "-ps"}).status, 0);
    EXPECT_EQ(dir.read("errorid.tmp"), "PASS\n");
    // Removed so that the check after the failing run cannot find the PASS of the first one.
    std::filesystem::remove("errorid.tmp");

    calls.otherResult = 1;
    const test::ProgramResult failed = run({"-v", "-ps"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(dir.exists("errorid.tmp"));
    EXPECT_EQ(failed.output.find("ERROR"), std::string::npos);
}

TEST_F(Entry, ForceProgramAsksFirst) {
    const test::ProgramResult yes = run({"-u", "bios.rom"}, "Y");
    EXPECT_EQ(calls.log, std::vector<std::string>{"program 0 bios.rom (null) 0"});
    // The flag is already set when the program command runs, so the command can act on it.
    EXPECT_EQ(calls.uncheckSeen, 1);
    EXPECT_NE(yes.output.find("WARNING !!! Are you sure to force flashing?(y/n) Y\n\n"), std::string::npos);

    // run() keeps the log, so the first run's call must go before an empty log can prove that the
    // refusal called nothing.
    calls.log.clear();
    const test::ProgramResult no = run({"-u", "bios.rom"}, "q");
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(no.status, 0);
}

TEST_F(Entry, NoArgumentsNeedTheConfigurationFileFirst) {
    // Takes away the file that SetUp wrote; even an empty command line then ends with the error
    // and not with the usage text.
    std::filesystem::remove("quendrix.cfg");
    const test::ProgramResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("Error opening quendrix.cfg\n"), std::string::npos);
}

TEST_F(Entry, DebugOptionShowsConfigurationLines) {
    run({"-d", "-c"});
    EXPECT_NE(harness->output().find("0: asic 5157 ffff RV200 ffff 0 0\n"), std::string::npos);
    // A second run without -d shows that the debug setting does not carry over from the first.
    run({"-c"});
    EXPECT_EQ(harness->output().find("0: asic"), std::string::npos);
}

TEST(HostClockOverride, ListHoldsItsRangesAndNothingElse) {
    // The argument holds the device id in the upper 16 bits and the vendor id in the lower: 0x0109
    // and 0x10DE.
    EXPECT_TRUE(inHostClockOverrideList(0x010910DE));
    EXPECT_FALSE(inHostClockOverrideList(0x009F10DE));
    EXPECT_TRUE(inHostClockOverrideList(0x00F010DE));
    EXPECT_TRUE(inHostClockOverrideList(0x019F10DE));
    EXPECT_FALSE(inHostClockOverrideList(0x01091002)) << "NVIDIA's vendor id only";
    int listed = 0;
    // Tries every 16-bit device id; from 0x8000 up the sign bit is set, hence the cast to a signed
    // value. The total of 160 catches a range that is lost or widened between the single values
    // checked above.
    for (std::uint32_t device = 0; device <= 0xFFFF; ++device)
        listed += inHostClockOverrideList(static_cast<std::int32_t>(device << 16 | 0x10DE)) ? 1 : 0;
    EXPECT_EQ(listed, 160);
    EXPECT_FALSE(inHostClockOverrideList(-1)) << "the terminator is no entry";
}

TEST(VendorDetection, NvidiaCardSetsIdAndHostClockFlag) {
    test::SimHarness sim(R"({ "cards": [ { "vendor": "nvidia", "device": "0x0109", "bus": 1, "slot": 0 } ] })");
    vorlex::Run run(sim.platform());
    EXPECT_EQ(CheckVGABIOS(run), kVendorCodeNvidia);
    // The id has the same layout as in the list above, so device 0x0109 sets the override flag,
    // while 0x009f below is not listed and leaves it 0.
    EXPECT_EQ(static_cast<std::uint32_t>(run.app.ID), 0x010910DEu);
    EXPECT_EQ(run.app.host_clk_override_flag, 1);
    EXPECT_EQ(run.app.DualVGA, 0);

    test::SimHarness other(R"({ "cards": [ { "vendor": "nvidia", "device": "0x009f", "bus": 1, "slot": 0 } ] })");
    vorlex::Run run2(other.platform());
    EXPECT_EQ(CheckVGABIOS(run2), kVendorCodeNvidia);
    EXPECT_EQ(run2.app.host_clk_override_flag, 0);
}

TEST(VendorDetection, SecondQualifyingCardSetsDualVgaAndTheLaterOneWins) {
    test::SimHarness sim(R"({ "cards": [
        { "vendor": "nvidia", "device": "0x0161", "bus": 1, "slot": 0 },
        { "vendor": "ati", "device": "0x5157", "bus": 3, "slot": 0, "link": "pcie" },
        { "vendor": "ati", "device": "0x5157", "bus": 2, "slot": 0, "link": "none" } ] })");
    vorlex::Run run(sim.platform());
    // NVIDIA sits on bus 1 and the ATi cards on buses 2 and 3. The result is the vendor of the
    // card met later, and DualVGA records that more than one qualified.
    EXPECT_EQ(CheckVGABIOS(run), kVendorCodeAti);
    EXPECT_EQ(run.app.DualVGA, 1);
    EXPECT_EQ(run.app.ID, 0) << "ID is read for NVIDIA only";
}

}  // namespace
}  // namespace vorlex

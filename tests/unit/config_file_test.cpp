/*
 * Feeds configuration text to the reader through a temporary stdio stream and inspects the tables
 * and counters it leaves in a run. Most rules are rows of one table: a row pairs an input text
 * with a check, and a parameterized test loads the text into a fresh run and passes the result to
 * that check. The word splitter, the limit on how much is read and the debug echo have tests of
 * their own, because they need the stream itself, an endless device or the console text.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/run.h"
#include "fake_platform.h"

namespace vorlex {
namespace {

// Reads text as "quendrix.cfg" into a fresh run's tables.
struct Loaded {
    test::FakePlatform platform;
    // Must stay below platform: members are built in declaration order, and this initializer uses
    // platform.
    vorlex::Run run{platform};

    // Both tables get their full size before reading, so a check may index any slot up to the
    // maximum, whether or not the reader stored an entry there.
    explicit Loaded(const std::string& text, bool debug = false) {
        run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
        run.config.rominfo.assign(kMaxRoms, ROMINFO{});
        run.debugMode = debug ? 1 : 0;
        FILE* f = std::tmpfile();
        std::fputs(text.c_str(), f);
        // After fputs the stream stands at its end. Rewinding goes back to the start and is also
        // the repositioning that stdio demands between writing and reading the same stream.
        std::rewind(f);
        readconfig(run, f);
        std::fclose(f);
    }
    const ConfigState& c() const { return run.config; }
    // The index is not checked against nasic or the table size; callers keep it from 0 to
    // kMaxAsics - 1.
    const ASICINFO& asic(int i) const { return run.config.asicinfo[static_cast<std::size_t>(i)]; }
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ReaderCase {
    const char* name;
    std::string text;
    std::function<void(const Loaded&)> check;
};

std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

class ConfigReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ConfigReader, Reads) {
    const Loaded loaded(GetParam().text);
    // An ASSERT that fails inside the check returns from the lambda only, so nothing that depends
    // on it may follow this call.
    GetParam().check(loaded);
}

// Ids, masks, registers and rom sizes are written in hexadecimal, while delay, repeat and the rom
// segment size are decimal: "rom 1f5d B 10000 128" gives size 0x10000 and segsize 128.
const ReaderCase kReaderCases[] = {
    {"full_asic_entry", "asic 5157 ffff RV200 1cc 100 100\n",
     [](const Loaded& l) {
         ASSERT_EQ(l.c().nasic, 1);
         const ASICINFO& a = l.asic(0);
         EXPECT_STREQ(a.ref, "asic");
         EXPECT_EQ(a.id, 0x5157);
         EXPECT_EQ(a.idmask, 0xFFFF);
         EXPECT_STREQ(a.desc, "RV200");
         EXPECT_EQ(a.flreg, 0x1CC);
         EXPECT_EQ(a.flmask, 0x100u);
         EXPECT_EQ(a.flval, 0x100u);
         // A new asic entry starts with all of its register lists empty.
         EXPECT_EQ(a.ninit + a.nend + a.nenable + a.ndisable + a.nres, 0);
     }},
    {"keywords_ignore_case", "ASIC 5157 ffff A ffff 0 0\nRom bfb5 B 20000 0\nWR_EN 30 ffffff7f 80\n",
     [](const Loaded& l) {
         EXPECT_EQ(l.c().nasic, 1);
         EXPECT_EQ(l.c().nrom, 1);
         EXPECT_EQ(l.asic(0).nenable, 1);
         // Only the comparison ignores case; the keyword is stored as it was typed.
         EXPECT_STREQ(l.asic(0).ref, "ASIC");
     }},
    {"asic_sf_kept_as_written", "ASIC_SF 4c57 ffff M7 ffff 0 0\n",
     [](const Loaded& l) { EXPECT_STREQ(l.asic(0).ref, "ASIC_SF"); }},
    {"id_is_masked", "asic 0x5159 0xfff0 R100 ffff 0 0\n",
     [](const Loaded& l) { EXPECT_EQ(l.asic(0).id, 0x5150); }},
    {"long_description_cut_to_15", "asic 5157 ffff ABCDEFGHIJKLMNOPQRST ffff 0 0\n",
     [](const Loaded& l) { EXPECT_STREQ(l.asic(0).desc, "ABCDEFGHIJKLMNO"); }},
    {"description_ends_at_space", "asic 5157 ffff Radeon 7500 ffff 0 1\n",
     [](const Loaded& l) {
         // A description is one word, so "7500" moves into the flag register field, ffff into the
         // mask and 0 into the value. The 1 left over does not spoil the entry.
         ASSERT_EQ(l.c().nasic, 1);
         EXPECT_STREQ(l.asic(0).desc, "Radeon");
         EXPECT_EQ(l.asic(0).flreg, 0x7500);
         EXPECT_EQ(l.asic(0).flmask, 0xFFFFu);
         EXPECT_EQ(l.asic(0).flval, 0u);
     }},
    {"delay_zero_stays_repeat_zero_becomes_one", "delay 0\nrepeat 0\n",
     [](const Loaded& l) {
         EXPECT_EQ(l.c().delaycount, 0);
         EXPECT_EQ(l.c().errorcount, 1);
     }},
    {"delay_and_repeat_values", "delay 7\nrepeat 70000\n",
     [](const Loaded& l) {
         EXPECT_EQ(l.c().delaycount, 7);
         // The count is kept in 16 bits: 70000 - 65536 = 4464.
         EXPECT_EQ(l.c().errorcount, static_cast<WORD>(70000 & 0xFFFF));
     }},
    {"defaults_without_entries", "",
     [](const Loaded& l) {
         EXPECT_EQ(l.c().delaycount, 1);
         EXPECT_EQ(l.c().errorcount, 1);
     }},
    {"comments", "; a comment line\n   ; indented comment\nrom bfb5 SST 20000 0 ; trailing comment\n;last",
     [](const Loaded& l) {
         ASSERT_EQ(l.c().nrom, 1);
         EXPECT_EQ(l.c().rominfo[0].id, 0xBFB5);
         EXPECT_EQ(l.c().rominfo[0].size, 0x20000u);
     }},
    {"heading_swallows_next_line", "Chips\nrom bfb5 A 20000 0\nrom 1f5d B 10000 128\n",
     [](const Loaded& l) {
         // The newline after the one-word heading is consumed with the word, so skipping "the rest
         // of the line" removes the bfb5 line. In the next case a space ends the first word, and
         // the skip stops at the heading's own newline.
         ASSERT_EQ(l.c().nrom, 1);
         EXPECT_EQ(l.c().rominfo[0].id, 0x1F5D);
         EXPECT_EQ(l.c().rominfo[0].segsize, 128u);
     }},
    {"heading_with_more_words_skips_its_own_line_only", "Parallel parts follow\nrom bfb5 A 20000 0\n",
     [](const Loaded& l) { EXPECT_EQ(l.c().nrom, 1); }},
    {"keyword_at_line_end_reads_next_line", "rom\nbfb5 A 20000 0\nrom 1f5d B 10000 128\n",
     [](const Loaded& l) {
         // Once a keyword is recognized, a newline before its fields counts as white space, so
         // both entries are stored.
         ASSERT_EQ(l.c().nrom, 2);
         EXPECT_EQ(l.c().rominfo[0].id, 0xBFB5);
         EXPECT_EQ(l.c().rominfo[1].id, 0x1F5D);
     }},
    {"keyword_before_semicolon_reads_next_line", "rom;note\nbfb5 A 20000 0\n",
     [](const Loaded& l) { EXPECT_EQ(l.c().nrom, 1); }},
    {"fields_may_span_lines", "asic 5157 ffff A\nffff 0 0\nrom bfb5 A 20000 0\n",
     [](const Loaded& l) {
         EXPECT_EQ(l.c().nasic, 1);
         EXPECT_EQ(l.c().nrom, 1);
     }},
    {"tab_after_keyword_is_no_keyword", "asic\t5157 ffff A ffff 0 0\nrom bfb5 A 20000 0\n",
     [](const Loaded& l) {
         // A tab does not end a keyword: "asic\t5157" is one unknown word. The space after it ends
         // the word, so only this line is skipped and the rom line survives.
         EXPECT_EQ(l.c().nasic, 0);
         EXPECT_EQ(l.c().nrom, 1);
     }},
    {"tabs_between_fields_are_white_space", "rom bfb5\tA\t20000\t0\n",
     [](const Loaded& l) { EXPECT_EQ(l.c().nrom, 1); }},
    {"malformed_entry_dropped_rest_of_line_skipped", "asic 5157 zz A ffff 0 0\nrom bfb5 A 20000 0\n",
     [](const Loaded& l) {
         // "zz" is not a hexadecimal number, so the whole entry is dropped, and reading resumes
         // cleanly at the next line.
         EXPECT_EQ(l.c().nasic, 0);
         EXPECT_EQ(l.c().nrom, 1);
     }},
    {"short_entry_at_end_of_file_dropped", "rom bfb5 A 20000",
     [](const Loaded& l) { EXPECT_EQ(l.c().nrom, 0); }},
    {"register_entries_before_any_asic_ignored",
     "init_reg 1c0 0 1 0 0\nwr_en 30 0 80\nasic 5157 ffff A ffff 0 0\n",
     [](const Loaded& l) {
         // Register lines ahead of the first asic are discarded, not saved up for the asic that
         // follows.
         EXPECT_EQ(l.asic(0).ninit, 0);
         EXPECT_EQ(l.asic(0).nenable, 0);
     }},
    {"register_lists_fill_the_last_asic",
     "asic 5157 ffff A ffff 0 0\nasic_sf 5157 ffff B ffff 0 0\ninit_reg 1c0 ff 1 ffffffff 2\n"
     "end_reg 1c4 0 5\nwr_en 30 ffffff7f 80\nwr_dis 30 ffffff7f 0\n",
     [](const Loaded& l) {
         // Register lines belong to the asic stored last, here the asic_sf entry at index 1. The
         // fields of init_reg are register, and, or, second and, second or.
         EXPECT_EQ(l.asic(0).ninit + l.asic(0).nend, 0);
         const ASICINFO& b = l.asic(1);
         ASSERT_EQ(b.ninit, 1);
         EXPECT_EQ(b.initreg[0], 0x1C0);
         EXPECT_EQ(b.initand[0], 0xFFu);
         EXPECT_EQ(b.initor[0], 1u);
         EXPECT_EQ(b.initand2[0], 0xFFFFFFFFu);
         EXPECT_EQ(b.initor2[0], 2u);
         ASSERT_EQ(b.nend, 1);
         EXPECT_EQ(b.endreg[0], 0x1C4);
         EXPECT_EQ(b.endor[0], 5u);
         ASSERT_EQ(b.nenable, 1);
         EXPECT_EQ(b.enand[0], 0xFFFFFF7Fu);
         ASSERT_EQ(b.ndisable, 1);
         EXPECT_EQ(b.disreg[0], 0x30);
     }},
    {"list_limits", "asic 5157 ffff A ffff 0 0\n" + repeated("init_reg 10 0 1 0 0\n", 17) +
                        repeated("end_reg 10 0 1\n", 17) + repeated("wr_en 10 0 1\n", 9) +
                        repeated("wr_dis 10 0 1\n", 9),
     [](const Loaded& l) {
         // Each list gets one line more than it can hold, 17 for 16 and 9 for 8; the surplus line
         // is dropped and the count stays at the limit.
         EXPECT_EQ(l.asic(0).ninit, 16);
         EXPECT_EQ(l.asic(0).nend, 16);
         EXPECT_EQ(l.asic(0).nenable, 8);
         EXPECT_EQ(l.asic(0).ndisable, 8);
     }},
    {"after_64_asics_registers_go_to_the_64th",
     repeated("asic 5157 ffff A ffff 0 0\n", 64) + "asic 4c57 ffff Extra ffff 0 0\nwr_en 30 0 80\n",
     [](const Loaded& l) {
         // The 65th asic is dropped, so the wr_en line after it still goes to index 63, whose
         // description stays "A" and not "Extra".
         EXPECT_EQ(l.c().nasic, 64);
         EXPECT_EQ(l.asic(63).nenable, 1);
         EXPECT_STREQ(l.asic(63).desc, "A");
     }},
    {"only_256_roms", repeated("rom bfb5 A 20000 0\n", 257),
     [](const Loaded& l) { EXPECT_EQ(l.c().nrom, 256); }},
    {"low_16_bits_of_offsets", "asic 15157 1ffff A 101cc 0 0\n",
     [](const Loaded& l) {
         // Values wider than 16 bits lose their upper part: 15157 becomes 0x5157 and 101cc becomes
         // 0x01CC.
         EXPECT_EQ(l.asic(0).id, 0x5157);
         EXPECT_EQ(l.asic(0).idmask, 0xFFFF);
         EXPECT_EQ(l.asic(0).flreg, 0x01CC);
     }},
    {"word_of_more_than_127_characters", "rom bfb5 " + std::string(200, 'X') + " 20000 0\n",
     [](const Loaded& l) {
         // The overlong word is still consumed as a single field, so 20000 lands in size and is
         // not displaced by leftover X characters.
         ASSERT_EQ(l.c().nrom, 1);
         EXPECT_EQ(std::string(l.c().rominfo[0].desc), std::string(15, 'X'));
         EXPECT_EQ(l.c().rominfo[0].size, 0x20000u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rules, ConfigReader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& p) { return std::string(p.param.name); });

// nextword leaves the word in linebuf and returns its length, or -1 once the stream has no more
// words.
TEST(ConfigReaderWords, NextWordStopsAtSpaceNewlineAndSemicolon) {
    test::FakePlatform platform;
    vorlex::Run run(platform);
    FILE* f = std::tmpfile();
    std::fputs("  alpha beta;gamma\n\tdelta\n", f);
    std::fputs(std::string(130, 'w').c_str(), f);
    std::rewind(f);
    EXPECT_EQ(nextword(run, f), 5);
    EXPECT_STREQ(run.config.linebuf, "alpha");
    EXPECT_EQ(nextword(run, f), 4);
    EXPECT_STREQ(run.config.linebuf, "beta");
    EXPECT_EQ(nextword(run, f), 6) << "the rest of beta's line was skipped; a tab is part of a word";
    EXPECT_STREQ(run.config.linebuf, "\tdelta");
    // The last word has 130 characters and no newline. It is cut to 127, and the other three are
    // thrown away: the next call returns -1, not 3.
    EXPECT_EQ(nextword(run, f), 127);
    EXPECT_EQ(nextword(run, f), -1);
    std::fclose(f);
}

// A file without end is read only as far as a configuration can reach (its first MiB), and
// the entries in that part are kept.
TEST(ConfigReaderBound, StopsAfterTheFirstMebibyte) {
    // Each comment line is 2 + 60 + 1 = 63 bytes, and 1048576 / 63 + 1 = 16645 lines make 1048635
    // bytes, just over one MiB. The second asic therefore starts beyond the bound.
    const std::string padding = repeated("; " + std::string(60, '-') + "\n", 1024 * 1024 / 63 + 1);
    ASSERT_GT(padding.size(), 1024u * 1024u);
    const Loaded loaded("asic 5157 ffff A ffff 0 0\n" + padding + "asic 4c57 ffff B ffff 0 0\n");
    EXPECT_EQ(loaded.c().nasic, 1) << "the entry past the first MiB was read";
    EXPECT_EQ(loaded.asic(0).id, 0x5157);
}

TEST(ConfigReaderBound, ADeviceWithoutEndIsNotReadForever) {
    // Shared ownership keeps the promise alive for the detached thread even if the test has timed
    // out and returned. For the same reason the thread makes its own platform and run.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> result = done->get_future();
    // Apart, so that a reader that never ends fails the test instead of hanging it.
    std::thread([done] {
        test::FakePlatform platform;
        vorlex::Run run(platform);
        run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
        run.config.rominfo.assign(kMaxRoms, ROMINFO{});
        FILE* zero = std::fopen("/dev/zero", "r");
        if (zero == nullptr) {
            // The final expectation wants 0, so a device that cannot be opened fails the test at
            // once instead of looking like a timeout.
            done->set_value(-1);
            return;
        }
        readconfig(run, zero);
        std::fclose(zero);
        done->set_value(run.config.nasic);
    }).detach();
    // This has to be an ASSERT: going on to get() without a ready result would block for as long
    // as the reader runs.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still reading /dev/zero";
    EXPECT_EQ(result.get(), 0);
}

TEST(ConfigReaderDebug, PrintsEachStoredEntryUnderDebug) {
    const Loaded quiet("asic 5157 ffff A ffff 0 0\n");
    EXPECT_EQ(quiet.platform.console, "");
    const Loaded loud(
        "asic 5159 fff0 A 1cc 100 100\nasic_sf 4c57 ffff B ffff 0 0\nrom bfb5 SST 20000 0\n"
        "init_reg 1c0 ff 1 2 3\nend_reg 1c4 0 5\nwr_en 30 ffffff7f 80\nwr_dis 30 ffffff7f 0\n",
        true);
    // The echo shows what was stored, not what was typed: id 5159 under mask fff0 appears as 5150.
    // Only the asic lines carry an index.
    EXPECT_EQ(loud.platform.console,
              "0: asic 5150 fff0 A 1cc 100 100\n"
              "1: asic_sf 4c57 ffff B ffff 0 0\n"
              "rom bfb5 SST 20000 0\n"
              "init_reg 1c0 ff 1 2 3\n"
              "end_reg 1c4 0 5\n"
              "wr_en 30 ffffff7f 80\n"
              "wr_dis 30 ffffff7f 0\n");
}

}  // namespace
}  // namespace vorlex

#include "sim/machine_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine.h"
#include "sim_harness.h"

namespace vorlex::sim {
namespace {

// One text that must be refused and the reason expected. The name becomes part of the test's name,
// so it must be unique in the table and hold only letters, digits and underscores.
struct BadMachine {
    const char* name;
    const char* json;
    const char* message;  // the whole text after "m.json: "
};

class MachineFileRejects : public ::testing::TestWithParam<BadMachine> {};

// The message is compared as a whole, so a case fails if the right problem is reported under the
// wrong key or with extra words. A text that is accepted ends in FAIL, and an exception of another
// type is not caught here and fails the case too.
TEST_P(MachineFileRejects, NamesFileKeyAndProblem) {
    try {
        parseMachine(GetParam().json, "m.json", "");
        FAIL() << "accepted";
    } catch (const MachineFileError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("m.json: ") + GetParam().message);
    }
}

// Each text should hold just the problem it is named for, since a single message is expected and
// the first problem found decides it. Where two problems meet, the order is what is tested: the
// card held by "radeon" also names a part "X", yet the message must be about held_by. Keys are
// given as paths with indexes from 0, so cards[2].bars.0 is key "0" in the bars of the third card.
// Registers are compared by value, not by spelling: "0x30" and "0x030" are both 0x30 and clash.
const BadMachine kBadMachines[] = {
    {"unknown_top_key", R"({ "card": [] })", "key 'card': unknown key"},
    {"unknown_card_key", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flsh": "X" } ] })",
     "key 'cards[0].flsh': unknown key"},
    {"wrong_type", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "boot": "yes" } ] })",
     "key 'cards[0].boot': must be true or false"},
    {"bad_hex_number", R"({ "cards": [ { "vendor": "ati", "device": "0x51g7", "bus": 1, "slot": 0 } ] })",
     "key 'cards[0].device': bad number \"0x51g7\""},
    {"decimal_text_is_no_number", R"({ "ticks": "12" })",
     "key 'ticks': bad number \"12\" (a number, or hexadecimal text such as \"0x1f\")"},
    {"number_out_of_range", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 32 } ] })",
     "key 'cards[0].slot': number 32 is out of range (at most 31)"},
    {"negative", R"({ "ticks": -1 })", "key 'ticks': must not be negative"},
    {"duplicate_position",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0 } ],
          "devices": [ { "vendor": 1, "device": 2, "bus": 1, "slot": 0 } ] })",
     "key 'devices[0].slot': bus 1 slot 0 is already taken"},
    {"unknown_part", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "sst39sf010" } ] })",
     "key 'cards[0].flash': unknown part name \"sst39sf010\""},
    {"unknown_fault", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "faults": ["slow"] } ] })",
     "key 'cards[0].faults[0]': unknown fault \"slow\""},
    {"bad_fault_offset", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "faults": ["stuck:12"] } ] })",
     "key 'cards[0].faults[0]': bad number \"12\" (a number, or hexadecimal text such as \"0x1f\")"},
    {"ati_key_on_nvidia", R"({ "cards": [ { "vendor": "nvidia", "device": 1, "bus": 1, "slot": 0, "strap": 4 } ] })",
     "key 'cards[0].strap': is for ATI cards only"},
    {"nvidia_key_on_ati", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "host_clock": 0 } ] })",
     "key 'cards[0].host_clock': is for NVIDIA cards only"},
    {"missing_device", R"({ "cards": [ { "vendor": "ati", "bus": 1, "slot": 0 } ] })", "key 'cards[0].device': missing"},
    {"serial_part_without_strap",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "M25P10" } ] })",
     "key 'cards[0].strap': missing: the serial part M25P10 has no strap code of its own"},
    {"rom_without_part", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "rom": "a.rom" } ] })",
     "key 'cards[0].rom': a ROM file needs a \"flash\" part"},
    // A card a snapshot could not take is refused with what is missing, before any other key.
    {"snapshot_card_held_by_driver",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "held_by": "radeon", "flash": "X" } ] })",
     "key 'cards[0].held_by': the kernel driver \"radeon\" held this card when the snapshot was taken, so its flash "
     "part and its contents are missing; unbind the driver and take the snapshot again"},
    {"snapshot_part_silent",
     R"({ "cards": [ { "vendor": "nvidia", "device": 1, "bus": 1, "slot": 0, "flash_answer": "none" } ] })",
     "key 'cards[0].flash_answer': this card's flash part did not answer its identification when the snapshot was "
     "taken, so the part is missing; name it with \"flash\" in place of this key"},
    {"snapshot_part_unknown",
     R"({ "cards": [ { "vendor": "nvidia", "device": 1, "bus": 1, "slot": 0, "flash_answer": "maker 0x20 device 0x7f" } ] })",
     "key 'cards[0].flash_answer': this card's flash part answered maker 0x20 device 0x7f when the snapshot was taken, "
     "which is no part of the catalogue, so the part is missing"},
    {"bad_choice", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "wiring": "crossed" } ] })",
     "key 'cards[0].wiring': must be one of \"straight\", \"remapped\", \"inverted\""},
    // JSON keeps the last of two equal keys; a machine file refuses the second like an unknown
    // key, wherever it stands.
    {"duplicate_card_key", R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "vendor": "nvidia" } ] })",
     "key 'cards[0].vendor': duplicate key"},
    {"duplicate_top_key", R"({ "ticks": 1, "cards": [], "ticks": 2 })", "key 'ticks': duplicate key"},
    {"duplicate_after_nested_lists",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "faults": ["late-id", "erase-hangs"] },
                     { "vendor": "ati", "device": 1, "bus": 2, "slot": 0, "registers": { "0x10": 1 } },
                     { "vendor": "ati", "device": 1, "bus": 3, "slot": 0,
                       "bars": { "0": "0xd0000000", "2": "0xdfe00000", "0": "0xe0000000" } } ] })",
     "key 'cards[2].bars.0': duplicate key"},
    {"duplicate_in_write_enable",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "write_enable": { "reg": "0x30", "reg": "0x34" } } ] })",
     "key 'cards[0].write_enable.reg': duplicate key"},
    {"duplicate_device_key",
     R"({ "devices": [ { "vendor": 1, "device": 2, "bus": 0, "slot": 0 },
                       { "vendor": 1, "device": 2, "bus": 0, "slot": 1, "class": 1, "class": 2 } ] })",
     "key 'devices[1].class': duplicate key"},
    {"one_register_under_two_keys",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "registers": { "0x30": 1, "0x030": 2 } } ] })",
     "key 'cards[0].registers.0x30': names a register another key names too"},
    {"register_offset_unaligned",
     R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "registers": { "0x1c2": 1 } } ] })",
     "key 'cards[0].registers.0x1c2': register offsets are multiples of 4"},
};

// Names each case after its table entry instead of its index, so a failure shows as wrong_type,
// for example, and keeps its name when entries are added above it.
INSTANTIATE_TEST_SUITE_P(Problems, MachineFileRejects, ::testing::ValuesIn(kBadMachines),
                         [](const auto& p) { return std::string(p.param.name); });

// Texts the JSON reader itself refuses, a number no type holds among them, are a machine file
// that cannot be used like any other: vorlex-sim stops with its message, it does not abort.
TEST(MachineFile, RefusesTextThatIsNoJson) {
    // The first two numbers are too large for a double, the third text breaks off inside the list,
    // and the last is a single byte that cannot occur in UTF-8.
    for (const char* text : {R"({ "ticks": 1e400 })", R"({ "ticks": 99999999999999999999e99999 })",
                             R"({ "cards": [ )", "\xff"}) {
        try {
            parseMachine(text, "m.json", "");
            // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave the
            // test at the first one accepted.
            ADD_FAILURE() << "accepted " << text;
        } catch (const MachineFileError& e) {
            // rfind from position 0 can match only at the start, so this asks whether the message
            // begins with the prefix. The detail after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("m.json: not valid JSON: ", 0), 0u) << e.what();
        }
    }
}

TEST(MachineFile, ReadsEveryKeyOfACard) {
    // Numbers appear in both forms a machine file allows, hexadecimal text such as "0x5157" and
    // plain JSON numbers such as 322. The values are chosen to differ from one another, so that a
    // key stored in the wrong field shows.
    const MachineConfig m = parseMachine(R"({
      "ticks": "0x100",
      "cards": [ { "vendor": "ati", "device": "0x5157", "revision": "0x12", "bus": 1, "slot": 0,
        "class": "display", "link": "pcie", "boot": false,
        "bars": { "0": "0xd0000000", "1": "0xc000", "2": "0xdfe00000" },
        "rom_bar": "unassigned", "rom_base": "0xdffc0000", "flash": "AT25F512", "locked": true,
        "faults": ["stuck:0x10", "erase-hangs"], "strap": 9, "private_id": 3, "wiring": "inverted",
        "registers": { "0x1cc": "0x100" }, "write_enable": { "reg": "0x34", "mask": "0x1" } },
        { "vendor": "nvidia", "device": 322, "bus": 2, "slot": 1, "host_clock": "0x30000000" } ] })",
                                         "m.json", "");
    // An ASSERT, because the lines below index both cards and must not run on a shorter list.
    ASSERT_EQ(m.cards.size(), 2u);
    const CardConfig& a = m.cards[0];
    EXPECT_EQ(m.ticks, 0x100u);
    EXPECT_EQ(a.device, 0x5157);
    EXPECT_EQ(a.revision, 0x12);
    EXPECT_EQ(a.classCode, kClassDisplay);
    EXPECT_EQ(a.link, Link::PciExpress);
    EXPECT_FALSE(a.boot);
    // The keys of "bars" are text in the file and numbers in the result: "2" is found under 2,
    // just as "0x1cc" is found under 0x1CC in the registers.
    EXPECT_EQ(a.bars.at(2), 0xDFE00000u);
    // An unassigned ROM BAR does not discard "rom_base": the two keys are kept side by side.
    EXPECT_EQ(a.romBar, RomBar::Unassigned);
    EXPECT_EQ(a.romBase.value(), 0xDFFC0000u);
    EXPECT_EQ(a.romContents, std::vector<std::uint8_t>(0x10000, 0xFF)) << "no file: an erased part";
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(a.faults.size(), 2u);
    EXPECT_EQ(a.strap.value(), 9);
    EXPECT_EQ(a.privateId, 3);
    EXPECT_EQ(a.wiring, Wiring::Inverted);
    EXPECT_EQ(a.registers.at(0x1CC), 0x100u);
    EXPECT_EQ(a.writeEnable.reg, 0x34u);
    EXPECT_EQ(a.writeEnable.mask, 0x1u);
    EXPECT_EQ(m.cards[1].device, 322);
    EXPECT_EQ(m.cards[1].hostClock.value(), 0x30000000u);
    // The first card says false and the second says nothing. The second must not take over as the
    // boot card, so the default belongs to the first position in the list and is not handed on.
    EXPECT_TRUE(m.cards[0].boot == false && m.cards[1].boot == false);
}

TEST(MachineFile, FirstCardBootsByDefault) {
    // Neither card has a "boot" key, so both values checked here are defaults.
    const MachineConfig m = parseMachine(
        R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0 }, { "vendor": "ati", "device": 1, "bus": 2, "slot": 0 } ] })",
        "m.json", "");
    EXPECT_TRUE(m.cards[0].boot);
    EXPECT_FALSE(m.cards[1].boot);
}

TEST(MachineFile, RomFileShorterIsErasedBeyondLongerIsRefused) {
    test::ScratchDir dir;
    dir.write("short.rom", test::Bytes{0x55, 0xAA, 0x80});
    // 0x10001 is 65537 bytes, one more than the 65536 the part holds, so the limit is tested at
    // its edge.
    dir.write("long.rom", test::Bytes(0x10001, 0));
    // The text stops inside the open value of "rom". Each use adds a file name and then the
    // closing quote, braces and bracket.
    const std::string card = R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": ")";
    const MachineConfig m = parseMachine(card + "short.rom\" } ] }", "m.json", dir.path().string());
    ASSERT_EQ(m.cards[0].romContents.size(), 0x10000u);
    // Byte 2 is the last one the three-byte file supplies and byte 3 the first one filled in, so
    // the two checks pin where the file ends and the erased part begins. Everything up to 0x10000
    // belongs to the contents.
    EXPECT_EQ(m.cards[0].romContents[2], 0x80);
    EXPECT_EQ(m.cards[0].romContents[3], 0xFF);
    try {
        parseMachine(card + "long.rom\" } ] }", "m.json", dir.path().string());
        FAIL() << "a file longer than the part was accepted";
    } catch (const MachineFileError& e) {
        // The key and the sizes are looked for separately, which leaves the text between them,
        // where the file is named, free.
        EXPECT_NE(std::string(e.what()).find("key 'cards[0].rom': "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("holds 65537 bytes, more than the part's 65536"), std::string::npos);
    }
}

// A ROM file without end (a device) is refused before anything is read from it, also where
// the user lets the machine file name files outside its directory.
TEST(MachineFile, RomFileWithoutEndIsRefusedAsNoRegularFile) {
    try {
        parseMachine(R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "/dev/zero" } ] })",
                     "m.json", "", nullptr, RomPaths::Anywhere);
        FAIL() << "an endless file was accepted";
    } catch (const MachineFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "m.json: key 'cards[0].rom': \"/dev/zero\" is not a regular file (a character device)");
    }
}

// Files that cannot be read, or are no regular file, are refused with the file's name and
// the reason, and nothing waits on a FIFO.
TEST(MachineFileReading, RefusesWhatIsNoRegularFileAndFilesTooLarge) {
    test::ScratchDir dir;
    const std::string base = dir.path().string();
    std::filesystem::create_directory(dir.path() / "folder.json");
    // Without the FIFO its case would report a missing file, so the test stops here if it cannot
    // be made.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.json").c_str(), 0644), 0);
    // A sparse file one byte over the limit: refused by its size, not read.
    {
        // Seeking to 16777216 and writing one byte makes the size 16777217 while hardly any disk
        // space is used. The enclosing block closes the stream, so the byte has reached the file
        // before the loader looks at its size.
        std::ofstream big(dir.path() / "big.json", std::ios::binary);
        big.seekp(16 * 1024 * 1024);
        big.put(' ');
    }
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {base + "/folder.json", base + "/folder.json: is not a regular file (a directory)"},
        {base + "/pipe.json", base + "/pipe.json: is not a regular file (a FIFO)"},
        {"/dev/zero", "/dev/zero: is not a regular file (a character device)"},
        {base + "/big.json", base + "/big.json: is larger than 16 MiB, too large for a machine file"},
        {base + "/absent.json", base + "/absent.json: cannot be opened"},
    };
    for (const auto& c : cases) {
        // Run apart, so that a reader that blocks on the FIFO fails the test instead of
        // hanging it: the FIFO is opened for writing to let it go.
        auto load = std::async(std::launch::async, [&] {
            // The outcome comes back as text in either case. "accepted" matches none of the
            // expected messages, so a file that loads by mistake fails the comparison below.
            try {
                loadMachineFile(c.path);
                return std::string("accepted");
            } catch (const MachineFileError& e) {
                return std::string(e.what());
            }
        });
        // Ten seconds is far more than a refusal needs. Running out of time is recorded as a
        // failure, but the thread must still be released, since get() below waits for it without
        // limit.
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.path << " blocked the reader";
            // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody has it open for
            // reading, so the test itself cannot hang here. If the loader is waiting, the open
            // succeeds and lets it go on, and closing the descriptor then gives it the end of the
            // file.
            const int writer = open((dir.path() / "pipe.json").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        // get() also ends the thread's use of c, which the lambda holds by reference, before the
        // loop moves on to the next case.
        EXPECT_EQ(load.get(), c.message);
    }
}

TEST(MachineFileReading, ReadsAMachineFileAndItsRomFileBesideIt) {
    test::ScratchDir dir;
    dir.write("card.rom", test::Bytes{0x55, 0xAA});
    // The ROM is given by name alone and loadMachineFile receives only the path of m.json, so the
    // file is found only if the name is taken relative to the machine file's own directory.
    dir.write("m.json", std::string(R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": "card.rom" } ] })"));
    const MachineConfig m = loadMachineFile((dir.path() / "m.json").string());
    ASSERT_EQ(m.cards.size(), 1u);
    EXPECT_EQ(m.cards[0].romContents[1], 0xAA);
    // The ROM file holds two bytes, so index 2 is the first byte of the erased rest.
    EXPECT_EQ(m.cards[0].romContents[2], 0xFF);
}

std::string oneCardWithRom(const std::string& rom) {
    return R"({ "cards": [ { "vendor": "ati", "device": 1, "bus": 1, "slot": 0, "flash": "SST39VF512", "rom": ")" + rom +
           "\" } ] }";
}

// Whoever may rename the twin's directory (the owner of the directory that holds it) swaps it,
// again and again, for a link to a directory of someone else's that holds a file of the ROM
// file's name but no machine file. Each load reads the machine file and its ROM file in one
// and the same directory: the twin's ROM, or the machine file is missing; never the other's
// file, which a run as root would then write back over.
TEST(MachineFileReading, ADirectorySwappedForALinkMeanwhileNeverLendsItsFiles) {
    constexpr int kLoads = 4000;
    constexpr std::uint8_t kTwinsByte = 0x11, kOthersByte = 0x22;
    test::ScratchDir dir;
    const std::filesystem::path twin = dir.path() / "twin", aside = dir.path() / "aside", link = dir.path() / "link";
    std::filesystem::create_directories(twin);
    std::filesystem::create_directories(dir.path() / "other");
    dir.write("twin/m.json", oneCardWithRom("card.rom"));
    dir.write("twin/card.rom", test::Bytes{0x55, 0xAA, kTwinsByte});
    dir.write("other/card.rom", test::Bytes{0x55, 0xAA, kOthersByte});
    std::filesystem::create_directory_symlink("other", link);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            // Plain renames: the twin's name is missing, a link, missing, the twin again.
            std::rename(twin.c_str(), aside.c_str());
            std::rename(link.c_str(), twin.c_str());
            std::rename(twin.c_str(), link.c_str());
            std::rename(aside.c_str(), twin.c_str());
        }
    });
    int fromTwin = 0, fromOther = 0, erased = 0, missing = 0;
    std::vector<std::string> otherwise;
    for (int i = 0; i < kLoads; ++i) {
        try {
            const MachineConfig m = loadMachineFile((twin / "m.json").string());
            const std::uint8_t byte = m.cards.at(0).romContents[2];
            ++(byte == kTwinsByte ? fromTwin : byte == kOthersByte ? fromOther : erased);
        } catch (const MachineFileError& e) {
            if (std::string(e.what()) == (twin / "m.json").string() + ": cannot be opened") ++missing;
            else otherwise.emplace_back(e.what());
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(fromOther, 0) << "loads that took the other directory's ROM file";
    EXPECT_EQ(erased, 0) << "loads that found no ROM file beside the machine file";
    EXPECT_EQ(otherwise, std::vector<std::string>{});
    // Both outcomes seen: the loads ran while the swapping went on.
    EXPECT_GT(fromTwin, 0);
    EXPECT_GT(missing, 0);
}

// What parseMachine says of the machine, or "accepted".
std::string outcome(const std::string& text, const std::string& base, RomPaths romPaths) {
    try {
        parseMachine(text, "m.json", base, nullptr, romPaths);
        return "accepted";
    } catch (const MachineFileError& e) {
        return e.what();
    }
}

// A ROM file the reader cannot use is refused, naming it: taking it for an erased part would
// have the write-back put 0xFF over it. A symbolic link is never followed, neither as the
// file nor as a directory on the way to it: a twin from someone else must not lead a run to
// the files of whoever runs it.
TEST(MachineFileReading, RefusesRomFilesItCannotRead) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "folder.rom");
    ASSERT_EQ(mkfifo((dir.path() / "pipe.rom").c_str(), 0644), 0);
    std::filesystem::create_symlink("loop.rom", dir.path() / "loop.rom");
    dir.write("real.rom", test::Bytes{0x55, 0xAA});
    std::filesystem::create_symlink("real.rom", dir.path() / "link.rom");
    std::filesystem::create_directory(dir.path() / "inner");
    dir.write("inner/card.rom", test::Bytes{0x55, 0xAA});
    std::filesystem::create_directory_symlink("inner", dir.path() / "linked");
    std::filesystem::create_directory(dir.path() / "deeper");
    std::filesystem::create_directory_symlink("../inner", dir.path() / "deeper" / "linked");
    const std::string base = dir.path().string();
    // A name no file system holds: its open fails with an error of its own, never "missing".
    const std::string overlong = std::string(300, 'x') + ".rom";
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {overlong, "\"" + base + "/" + overlong + "\" cannot be read: File name too long"},
        {"folder.rom", "\"" + base + "/folder.rom\" is not a regular file (a directory)"},
        {"pipe.rom", "\"" + base + "/pipe.rom\" is not a regular file (a FIFO)"},
        {"loop.rom", "\"" + base + "/loop.rom\" is not a regular file (a symbolic link, which is never followed)"},
        {"link.rom", "\"" + base + "/link.rom\" is not a regular file (a symbolic link, which is never followed)"},
        {"linked/card.rom",
         "\"" + base + "/linked/card.rom\" is reached through a symbolic link (\"" + base + "/linked\"), which is never followed"},
        {"deeper/linked/card.rom", "\"" + base + "/deeper/linked/card.rom\" is reached through a symbolic link (\"" + base +
                                       "/deeper/linked\"), which is never followed"},
        {"real.rom/card.rom",
         "\"" + base + "/real.rom/card.rom\" cannot be read: \"" + base + "/real.rom\" is a regular file, not a directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(oneCardWithRom(c.name), base, RomPaths::InsideMachineDirectory), "m.json: key 'cards[0].rom': " + c.message)
            << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.rom"));
    // The same files reached without a link are read.
    EXPECT_EQ(outcome(oneCardWithRom("inner/card.rom"), base, RomPaths::InsideMachineDirectory), "accepted");
    EXPECT_EQ(outcome(oneCardWithRom("./inner//card.rom"), base, RomPaths::InsideMachineDirectory), "accepted");
}

// A ROM path that leaves the machine file's directory (absolute, or with "..") is refused,
// naming it, unless the user allows it; then it is read, still never through a link.
TEST(MachineFileReading, RomPathsOutsideTheMachineDirectoryNeedTheUsersWord) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "twin" / "sub");
    dir.write("outside.rom", test::Bytes{0x55, 0xAA, 0x11});
    std::filesystem::create_directory_symlink("..", dir.path() / "twin" / "up");
    const std::string base = (dir.path() / "twin").string();
    const std::string absolute = (std::filesystem::canonical(dir.path()) / "outside.rom").string();
    const std::string refusal = " is outside the machine file's directory (an absolute path or one with \"..\"); such a ROM "
                                "file is used only with --rom-outside-machine-dir";
    for (const std::string& rom : {std::string("../outside.rom"), std::string("sub/../../outside.rom"), absolute}) {
        const std::string shown = rom == absolute ? rom : base + "/" + rom;
        EXPECT_EQ(outcome(oneCardWithRom(rom), base, RomPaths::InsideMachineDirectory),
                  "m.json: key 'cards[0].rom': \"" + shown + "\"" + refusal);
        const MachineConfig m = parseMachine(oneCardWithRom(rom), "m.json", base, nullptr, RomPaths::Anywhere);
        EXPECT_EQ(m.cards[0].romContents[2], 0x11) << rom;
        EXPECT_EQ(m.cards[0].romContents[3], 0xFF) << rom;
    }
    // ".." inside the directory leaves it for a moment: refused all the same.
    dir.write("twin/card.rom", test::Bytes{0x55});
    EXPECT_EQ(outcome(oneCardWithRom("sub/../card.rom"), base, RomPaths::InsideMachineDirectory),
              "m.json: key 'cards[0].rom': \"" + base + "/sub/../card.rom\"" + refusal);
    // Allowed out, a link on the way is still refused.
    EXPECT_EQ(outcome(oneCardWithRom("up/outside.rom"), base, RomPaths::Anywhere),
              "m.json: key 'cards[0].rom': \"" + base + "/up/outside.rom\" is reached through a symbolic link (\"" + base +
                  "/up\"), which is never followed");
}

TEST(MachineFile, InvalidJsonIsReported) {
    // The list is closed by a brace instead of a bracket. The reader's own error must arrive as a
    // MachineFileError, the one type the callers here catch.
    EXPECT_THROW(parseMachine("{ \"cards\": [ }", "m.json", ""), MachineFileError);
}

}  // namespace
}  // namespace vorlex::sim

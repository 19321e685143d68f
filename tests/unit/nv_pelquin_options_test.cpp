// The option scan of the NVIDIA driver, with its quirks: only the first option counts, the
// argument after it may still name the file, and the letter is the second character.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nv/pelquin_options.h"

namespace vorlex {
namespace {

// The optional fields tell "not set" from "set but empty": "-v" leaves fparm unset, while "-p"
// followed by a file name sets it to an empty string.
struct ScanCase {
    std::vector<std::string> args;  // without the program name
    DWORD flags;
    std::optional<std::string> filename;
    std::optional<std::string> fparm;
    std::optional<std::string> bparm;
    bool uncheck;
};

TEST(PelquinOptions, Table) {
    using S = std::optional<std::string>;
    const S none;
    // Text attached to -p goes to fparm and the next argument to filename. With nothing attached,
    // fparm takes a name seen before the option, as in "B.ROM -p", and is otherwise empty. -s
    // treats bparm the same way. An argument with an unknown letter, such as "-x", becomes the
    // file name and the scan goes on. "AC" and "UP.ROM" show the letter being taken without a
    // dash: the second character selects checksum or program, and the argument is the file name
    // too.
    const ScanCase cases[] = {
        {{}, 0, none, none, none, false},
        {{"-v"}, kOptionVersion, none, none, none, false},
        {{"-v", "-c"}, kOptionVersion, none, none, none, false},
        {{"-c", "-?"}, kOptionChecksum, none, none, none, false},
        {{"/?"}, kOptionUsage, none, none, none, false},
        {{"-pA.ROM"}, kOptionProgram, none, S("A.ROM"), none, false},
        {{"-pA.ROM", "B.ROM"}, kOptionProgram, S("B.ROM"), S("A.ROM"), none, false},
        {{"B.ROM", "-p"}, kOptionProgram, S("B.ROM"), S("B.ROM"), none, false},
        {{"-p", "A.ROM", "B.ROM"}, kOptionProgram, S("A.ROM"), S(""), none, false},
        {{"UP.ROM"}, kOptionProgram, S("UP.ROM"), S("UP.ROM"), none, false},
        {{"/P", "X.ROM"}, kOptionProgram, S("X.ROM"), S(""), none, false},
        {{"-x"}, 0, S("-x"), none, none, false},
        {{"-"}, 0, S("-"), none, none, false},
        {{"-s"}, kOptionSave, none, none, S(""), false},
        {{"-S", "OUT.BIN"}, kOptionSave, S("OUT.BIN"), none, S(""), false},
        {{"-u", "A.ROM"}, kOptionUncheckedProgram, S("A.ROM"), none, none, true},
        {{"-uA.ROM"}, kOptionUncheckedProgram, none, none, none, true},
        {{"-x", "-v"}, kOptionVersion, S("-x"), none, none, false},
        {{"AC"}, kOptionChecksum, S("AC"), none, none, false},
        {{"-v", "A", "-c", "B"}, kOptionVersion, S("A"), none, none, false},
        // Absolute paths are file names, never options; the two-character forms stay options.
        {{"-p", "/media/usb/new.rom"}, kOptionProgram, S("/media/usb/new.rom"), S(""), none, false},
        {{"/media/usb/new.rom", "-p"}, kOptionProgram, S("/media/usb/new.rom"), S("/media/usb/new.rom"), none, false},
        {{"-s", "/abs/out.rom"}, kOptionSave, S("/abs/out.rom"), none, S(""), false},
        {{"/abs/out.rom", "-s"}, kOptionSave, S("/abs/out.rom"), none, S("/abs/out.rom"), false},
        {{"-u", "/abs/new.rom"}, kOptionUncheckedProgram, S("/abs/new.rom"), none, none, true},
        {{"/sv.rom"}, 0, S("/sv.rom"), none, none, false},
        {{"/usr/new.rom", "-p"}, kOptionProgram, S("/usr/new.rom"), S("/usr/new.rom"), none, false},
        {{"/abs/new.rom", "-v"}, kOptionVersion, S("/abs/new.rom"), none, none, false},
        {{"/s", "X.ROM"}, kOptionSave, S("X.ROM"), none, S(""), false},
        {{"/c"}, kOptionChecksum, none, none, none, false},
    };
    for (const ScanCase& c : cases) {
        // The scan is given the program name in front, as in a real command line; "vrx" must not
        // turn up as a file name in the results.
        std::vector<std::string> args{"vrx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const PelquinOptions o = scanPelquinOptions(args);
        // Joins the arguments so that a failing expectation names its row; the row without
        // arguments gives an empty label.
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        EXPECT_EQ(o.cmdline_flags, c.flags) << label;
        // The count stays at 1 even when two options are given, because the scan stops counting at
        // the first: "-v -c" expects only the version flag.
        EXPECT_EQ(o.cmdline_flag_count, c.flags ? 1 : 0) << label;
        EXPECT_EQ(o.filename, c.filename) << label;
        EXPECT_EQ(o.fparm_p, c.fparm) << label;
        EXPECT_EQ(o.bparm_p, c.bparm) << label;
        EXPECT_EQ(o.uncheck, c.uncheck) << label;
    }
}

}  // namespace
}  // namespace vorlex

// The command line of the NVIDIA driver: one option, and the file name it works on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/flashrom.h"

namespace vorlex {

// The recognised option, one bit of cmdline_flags.
inline constexpr DWORD kOptionUncheckedProgram = 0x1;  // -u
inline constexpr DWORD kOptionChecksum = 0x2;          // -c
inline constexpr DWORD kOptionProgram = 0x80;          // -p
inline constexpr DWORD kOptionSave = 0x800;            // -s
inline constexpr DWORD kOptionVersion = 0x8000;        // -v
inline constexpr DWORD kOptionUsage = 0x40000000;      // -?

struct PelquinOptions {
    DWORD cmdline_flags = 0;
    WORD cmdline_flag_count = 0;
    // The last argument taken as a file name; the names that -p/-u and -s were given.
    std::optional<std::string> filename;
    std::optional<std::string> fparm_p;
    std::optional<std::string> bparm_p;
    // -u asks for programming without the card-number check.
    bool uncheck = false;
};

// Reads the arguments from args[1] on. Only the first recognised option counts; the
// argument right after it can still give the file name. The option letter is the second
// character of an argument, whatever its first is; an argument beginning with '/' that is
// longer than two characters is an absolute path, a file name and never an option.
PelquinOptions scanPelquinOptions(const std::vector<std::string>& args);

}  // namespace vorlex

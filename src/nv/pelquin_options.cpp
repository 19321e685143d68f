#include "nv/pelquin_options.h"

#include <cctype>

namespace vorlex {
namespace {

// Where paths begin with '/', an argument that does and is longer than "/p" names a file: it
// is never read as an option, so "-p /media/usb/new.rom" programs that file. The two-character
// forms ("/p", "/s", "/?") stay options.
constexpr std::size_t kOptionWordLength = 2;
bool isAbsolutePath(const std::string& arg) { return arg.size() > kOptionWordLength && arg[0] == '/'; }

}  // namespace

PelquinOptions scanPelquinOptions(const std::vector<std::string>& args) {
    PelquinOptions o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool path = isAbsolutePath(arg);
        if (arg.empty() || (arg[0] != '-' && arg[0] != '/') || path) o.filename = arg;
        if (o.cmdline_flag_count != 0) break;
        if (path) continue;
        // An argument of one character (or none) has no option letter.
        const int letter = arg.size() < 2 ? 0 : std::tolower(static_cast<unsigned char>(arg[1]));
        // -p and -s take the name from the text after their letter unless a name came before.
        const std::string nameAfterLetter = arg.size() > 2 ? arg.substr(2) : std::string();
        switch (letter) {
        case '?':
            o.cmdline_flags |= kOptionUsage;
            break;
        case 'c':
            o.cmdline_flags |= kOptionChecksum;
            break;
        case 'p':
            o.cmdline_flags |= kOptionProgram;
            o.fparm_p = o.filename ? *o.filename : nameAfterLetter;
            break;
        case 's':
            o.cmdline_flags |= kOptionSave;
            o.bparm_p = o.filename ? *o.filename : nameAfterLetter;
            break;
        case 'u':
            o.cmdline_flags |= kOptionUncheckedProgram;
            o.uncheck = true;
            break;
        case 'v':
            o.cmdline_flags |= kOptionVersion;
            break;
        default:
            o.filename = arg;
            continue;
        }
        ++o.cmdline_flag_count;
    }
    return o;
}

}  // namespace vorlex

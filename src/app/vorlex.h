// Program entry: banner, vendor detection, the ATI command line and its result reporting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex {

struct Run;

inline constexpr const char* kRevision = "V1.5";

// Vendor codes of CheckVGABIOS.
enum VendorCode { kVendorCodeAti = 0, kVendorCodeNvidia = 1, kVendorCodeSt = 2,
                  kVendorCodeSis = 3, kVendorCodeUnknown = 9 };

// The commands the entry point dispatches to. An entry that is null is a command this build
// does not have.
struct Commands {
    int (*pelquin)(Run& run, const std::vector<std::string>& args) = nullptr;
    int (*ComLnProgram)(Run& run, const char* num, const char* fn, const char* rb, int mac) = nullptr;
    int (*ComLnSave)(Run& run, const char* num, const char* fn, const char* kb) = nullptr;
    int (*ComLnInfo)(Run& run) = nullptr;
    int (*ComTLInfo)(Run& run) = nullptr;
    int (*ComTLChecksum)(Run& run) = nullptr;
};

// The commands of this program.
const Commands& programCommands();

// The whole run with its command line (args[0] is the program name); returns the exit
// status or ends the run through exitProgram.
int vorlexMain(Run& run, const std::vector<std::string>& args, const Commands& commands);

// quendrix.cfg read into the run as the ATI commands read it (the current directory's, else
// the installed one); false after the lines that say why it cannot be used.
bool loadProgramConfiguration(Run& run);

int CheckVGABIOS(Run& run);
void printhelp(Run& run);
// Whether an NVIDIA controller identifier ((device << 16) | 0x10DE) is in the host clock
// override list.
bool inHostClockOverrideList(std::int32_t id);

}  // namespace vorlex

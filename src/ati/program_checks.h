// The parallel program command ("-p", "-u", "-pm") up to the point where it would erase or
// write the part: the adapter chosen and opened, the ROM's part number, every check of the
// image file, the part identified and the sizes to write. The command itself runs these very
// steps first; this entry stops after them, so the checks can be run on their own.
#pragma once

#include <optional>
#include <string>

#include "app/flashrom.h"

namespace vorlex {

struct Run;

// What the checks decided for a write that would go on.
struct ProgramPlan {
    bool serial = false;   // the adapter's part is serial: the parallel checks did not run
    DWORD imageLength = 0; // the image bytes to write (the file's, or as the size rules set it)
    DWORD romSize = 0;     // how much of the part would be programmed and verified
    DWORD partSize = 0;    // the identified part's size; 0 when it is unknown
    WORD partId = 0;
    std::string refusal;   // why the part's entry cannot be written; empty when it can
};

// The same lines and the same bus accesses, in the same order, as ComLnProgram with these
// arguments up to the write. Returns the command's result where it ends before writing, or
// nothing when it would go on (plan filled in; on a serial part, plan.serial set after the
// "Serial ROM" line). The adapter is closed again either way. A file that is no BIOS image
// ends the run through exitProgram, as the command does.
std::optional<int> ComLnProgramChecks(Run& run, const char* num, const char* fn, int mac, ProgramPlan& plan);

}  // namespace vorlex

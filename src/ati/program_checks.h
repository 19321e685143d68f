// The parallel program command ("-p", "-u", "-pm") up to the point where it would erase or
// write the part: the adapter chosen and opened, the ROM's part number, every check of the
// image file, the part identified and the sizes to write. The command itself runs these very
// steps first; this entry stops after them, so the checks can be run on their own.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/flashrom.h"

namespace vorlex {

struct Run;

// What the checks decided for a write that would go on.
struct ProgramPlan {
    bool serial = false;   // the adapter's part is serial: the parallel checks did not run
    DWORD imageLength = 0; // the image bytes read (with BeforeWriting: as the size rules set it)
    DWORD romSize = 0;     // how much of the part would be programmed and verified
    DWORD partSize = 0;    // the identified part's size; 0 when it is unknown
    WORD partId = 0;
    std::string refusal;   // why the part's entry cannot be written; empty when it can
};

// The buffers the parallel command works in (each filled afresh when the command starts):
// the image, the copy of it its part number is searched in, and the card's ROM. A caller
// that runs the checks many times keeps one, so that they are not made anew for each run.
struct ProgramBuffers {
    std::vector<BYTE> image, imageCopy, rom;
};

// Where the checks stop: after the checks of the image file (before the part is identified:
// the identification reads the whole ROM window and does not depend on the image), or after
// the part's identification and the size rules, right before the write.
enum class ChecksEnd { AfterImage, BeforeWriting };

// How a caller that runs the checks many times runs them.
struct ChecksSetup {
    ChecksEnd end = ChecksEnd::BeforeWriting;
    // The image file's stream, opened for reading by the caller, in place of the file the
    // command opens by its name (which it still uses in its messages); the checks close it.
    // Null: the file is opened by its name, as the command does.
    std::FILE* image = nullptr;
    // Buffers kept between the runs; null: made for this run, as the command does.
    ProgramBuffers* buffers = nullptr;
};

// The same lines and the same bus accesses, in the same order, as ComLnProgram with these
// arguments up to where setup.end says. Returns the command's result where it ends there or
// sooner, or nothing when it would go on (plan filled in as far as the checks went: the part
// and the sizes only with BeforeWriting; on a serial part, plan.serial set after the
// "Serial ROM" line). The adapter is closed again either way. A file that is no BIOS image
// ends the run through exitProgram, as the command does.
std::optional<int> ComLnProgramChecks(Run& run, const char* num, const char* fn, int mac, const ChecksSetup& setup,
                                      ProgramPlan& plan);

}  // namespace vorlex

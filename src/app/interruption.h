// Stopping a program command on the user's request at the points where that is safe: before
// the part is erased or written, and after it was written and verified. Between the two
// nothing asks, so an erase or a programming always runs to its end.
#pragma once

namespace vorlex {

struct Run;

// The exit status of a run that stopped on the user's request, on both paths: the card is as
// it was found, or its part was written and verified.
inline constexpr int kStatusInterrupted = 130;

// Before the part is erased or written: a pending request ends the run here with its line and
// kStatusInterrupted; the exit hooks close the adapter and put the host clock back. The
// commands ask once their checks are done and again at the last moment, right before the
// erase and program routines send the part their first command.
void stopIfInterruptedBeforeWriting(Run& run);

// After the part was written and verified (or found to hold the image already): a pending
// request ends the run here with its line and kStatusInterrupted.
void stopIfInterruptedAfterWriting(Run& run);

}  // namespace vorlex

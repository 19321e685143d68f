// The signals vorlex holds while it runs. An interrupt in the middle of an erase or a
// programming would leave the card with a half-written BIOS, so these signals are blocked
// for the whole run and only looked at: the program asks whether a stop was requested at the
// points where stopping is safe, and everything still waiting at the end is discarded.
#pragma once

namespace vorlex::linuxhw {

// Blocks the held signals for the calling thread (and the threads it starts) and ignores
// SIGPIPE and SIGXFSZ, so that output to a closed pipe, or a write past a file-size limit,
// just fails.
void holdSignals();

// Whether a signal that asks the run to stop is waiting: SIGINT, SIGTERM, SIGHUP or SIGQUIT.
// SIGTSTP is held as well but only asks for a pause, not a stop.
bool stopRequestPending();

// Whether any held signal is waiting, SIGTSTP included.
bool anyHeldSignalPending();

}  // namespace vorlex::linuxhw

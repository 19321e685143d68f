#include "platform/linux/held_signals.h"

#include <signal.h>

namespace vorlex::linuxhw {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kPauseSignal = SIGTSTP;

bool pending(int signal, const sigset_t& set) { return sigismember(&set, signal) == 1; }

// The waiting signals; empty when they cannot be asked for.
sigset_t pendingSignals() {
    sigset_t set;
    sigemptyset(&set);
    if (sigpending(&set) != 0) sigemptyset(&set);
    return set;
}

}  // namespace

void holdSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : kStopSignals) sigaddset(&held, s);
    sigaddset(&held, kPauseSignal);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit (ulimit -f) fails as on a full disk, so that a save or a
    // backup cut short is removed and said instead of the run ending with its partial copy.
    signal(SIGXFSZ, SIG_IGN);
}

bool stopRequestPending() {
    const sigset_t set = pendingSignals();
    for (const int s : kStopSignals)
        if (pending(s, set)) return true;
    return false;
}

bool anyHeldSignalPending() { return stopRequestPending() || pending(kPauseSignal, pendingSignals()); }

}  // namespace vorlex::linuxhw

// One simulated ATI card with a parallel flash part, opened the way the program command opens
// it (SetupAccess with the flash-presence flag, ROM writes enabled), with the example
// configuration loaded: the parallel driver's functions run on its windows. The current
// directory must be the test's scratch directory while the board lives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "image_builder.h"
#include "platform/window_view.h"
#include "sim/ati_card.h"
#include "sim_harness.h"

namespace vorlex::test {

struct BoardSpec {
    BoardSpec(std::string part, std::string board = "straight", bool protectedAtStart = false,
              std::vector<std::string> partFaults = {}, std::string configuration = {})
        : flash(std::move(part)), wiring(std::move(board)), locked(protectedAtStart), faults(std::move(partFaults)),
          config(std::move(configuration)) {}

    std::string flash;                 // a catalogue part
    std::string wiring;                // "straight", "remapped" or "inverted"
    bool locked;
    std::vector<std::string> faults;
    std::string config;                // quendrix.cfg; empty: the example configuration
    std::uint16_t device = 0x5159;     // the ATI chip
};

class ParallelBoard {
public:
    // contents: the part as the board's window shows it (the ROM file).
    ParallelBoard(const BoardSpec& spec, const Bytes& contents);
    ~ParallelBoard();
    ParallelBoard(const ParallelBoard&) = delete;
    ParallelBoard& operator=(const ParallelBoard&) = delete;

    Run& run() { return run_; }
    ByteView rom() const { return rom_; }
    sim::AtiCard& card();
    // The whole part as the window shows it, read from the model (no bus access).
    Bytes contents();
    unsigned chipErases() { return card().chipErases(); }
    std::uint64_t bytesProgrammed() { return card().bytesProgrammed(); }
    std::uint64_t nowNs() { return harness_.machine().clock().nanoseconds(); }
    const std::string& output() const { return harness_.output(); }
    void setFastMode(bool on) { harness_.platform().setFastMode(on); }

private:
    SimHarness harness_;
    Run run_;
    RegView reg_;
    ByteView rom_;
    bool open_ = false;
};

}  // namespace vorlex::test

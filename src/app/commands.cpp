// The commands wired into the entry point.
#include "app/vorlex.h"
#include "ati/ati_commands.h"
#include "nv/pelquin.h"

namespace vorlex {

// The table is built on the first call only, since a function-local static is initialised once;
// later calls return a reference to the same object.
const Commands& programCommands() {
    static const Commands commands = [] {
        Commands c;
        c.pelquin = pelquin;
        c.ComLnProgram = ComLnProgram;
        c.ComLnSave = ComLnSave;
        c.ComLnInfo = ComLnInfo;
        c.ComTLInfo = ComTLInfo;
        c.ComTLChecksum = ComTLChecksum;
        return c;
    }();
    return commands;
}

}  // namespace vorlex

// The commands wired into the entry point.
#include "app/vorlex.h"
#include "nv/pelquin.h"

namespace vorlex {

const Commands& programCommands() {
    static const Commands commands = [] {
        Commands c;
        c.pelquin = pelquin;
        return c;
    }();
    return commands;
}

}  // namespace vorlex

// The commands wired into the entry point.
#include "app/vorlex.h"

namespace vorlex {

const Commands& programCommands() {
    static const Commands commands = [] {
        Commands c;
        return c;
    }();
    return commands;
}

}  // namespace vorlex

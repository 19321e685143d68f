// The built-in demo machine of vorlex-sim, used when no machine file is given.
#pragma once

namespace vorlex::sim {

// Its machine-file text: one ATI card (chip 0x5157, SST39SF010) and a host bridge.
const char* demoMachineText();

}  // namespace vorlex::sim

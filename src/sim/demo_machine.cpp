/*
 * Returns JSON text held in a string literal, so the pointer stays valid and is never freed.
 */
#include "sim/demo_machine.h"

namespace vorlex::sim {

const char* demoMachineText() {
    return R"({
  "cards": [
    { "vendor": "ati", "device": "0x5157", "bus": 1, "slot": 0, "class": "vga", "link": "agp",
      "flash": "SST39SF010" }
  ],
  "devices": [ { "bus": 0, "slot": 0, "vendor": "0x8086", "device": "0x1237", "class": "0x060000" } ]
})";
}

}  // namespace vorlex::sim

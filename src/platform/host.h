// The host context of one run: the Platform it runs on, the platform layer's own state and
// the debug flag. The platform helpers (PCI access, mapping, timing, console, BIOS video)
// take it and need nothing of the program; the program's run context is one.
#pragma once

#include "platform/platform.h"
#include "platform/platform_state.h"

namespace vorlex {

struct Host {
    explicit Host(Platform& p) : platform(p) {}
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Platform& platform;
    PlatformState plat;
    int debugMode = 0;  // "-d": dprintf prints its lines
};

}  // namespace vorlex

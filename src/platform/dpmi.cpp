/*
 * Maps and releases windows of physical memory through the host's platform, recording the ROM
 * path's request in the host's state.
 */
#include "platform/dpmi.h"

#include "platform/console.h"
#include "platform/host.h"

namespace vorlex {

ByteView RomMap(Host& host, std::uint32_t addr) {
    MapRequest& mi = host.plat.mi;
    mi.address = addr;
    mi.size = kRomMapSize;
    Window* window = host.platform.mapPhysical(mi.address, mi.size);
    if (window == nullptr) return ByteView();
    // The request's address field is reused: physical going in, the window's linear address once
    // mapped. After a refusal it still holds the physical one.
    mi.address = window->linearAddress();
    return ByteView(window);
}

int RomUnmap(Host& host, Window* rom) {
    if (rom == nullptr) return 0;
    return host.platform.unmapPhysical(rom) ? 1 : 0;
}

Window* mmap(Host& host, std::uint32_t addr, std::uint32_t size) {
    Window* window = host.platform.mapPhysical(addr, size);
    if (window == nullptr) cputs(host, "mapping physical address failed\n");
    return window;
}

}  // namespace vorlex

#include "platform/dpmi.h"

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {

ByteView RomMap(Run& run, std::uint32_t addr) {
    MapRequest& mi = run.plat.mi;
    mi.address = addr;
    mi.size = kRomMapSize;
    Window* window = run.platform.mapPhysical(mi.address, mi.size);
    if (window == nullptr) return ByteView();
    mi.address = window->linearAddress();
    return ByteView(window);
}

int RomUnmap(Run& run, Window* rom) {
    if (rom == nullptr) return 0;
    return run.platform.unmapPhysical(rom) ? 1 : 0;
}

Window* mmap(Run& run, std::uint32_t addr, std::uint32_t size) {
    Window* window = run.platform.mapPhysical(addr, size);
    if (window == nullptr) cputs(run, "mapping physical address failed\n");
    return window;
}

}  // namespace vorlex

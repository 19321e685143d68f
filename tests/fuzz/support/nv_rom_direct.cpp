/*
 * Calls the report functions directly on a buffer that imitates the PROM window. The chooser byte
 * gives a part size and a report, the ROM is laid out in the buffer for that size, and the text on
 * a fake console becomes the result. Buffer, platform and host are shared by successive calls, so
 * the console is cleared first and a view is overwritten by the next call.
 */
#include "nv_rom_direct.h"

#include <algorithm>
#include <cstring>

#include "fake_platform.h"
#include "fuzz_target.h"
#include "nv/rom_interpretation.h"
#include "platform/host.h"
#include "program_cases.h"
#include "program_run.h"

namespace vorlex::fuzz {
namespace {

constexpr std::uint8_t kErased = 0xFF;

// The part sizes of nv_rom's machines, in their order.
const std::vector<std::uint32_t>& partSizes() {
    static const std::vector<std::uint32_t> sizes = [] {
        std::vector<std::uint32_t> s;
        for (const std::string& json : nvRomPath().machines)
            s.push_back(static_cast<std::uint32_t>(parseMachineText(json).cards.at(0).romContents.size()));
        return s;
    }();
    return sizes;
}

// nv_rom's commands in their order.
constexpr NvRomReport kReports[] = {NvRomReport::Version, NvRomReport::Checksum, NvRomReport::Save};

}  // namespace

oprom::ImageView partWindow(const std::uint8_t* rom, std::size_t size, std::uint32_t partSize) {
    // A power of two up to 0x20000 divides the buffer exactly, so the last copy below ends at its
    // end; a 64 KiB part appears twice.
    require(partSize != 0 && (partSize & (partSize - 1)) == 0 && partSize <= kReportsReach,
            "a part's size is a power of two within the reach");
    static std::vector<std::uint8_t> window(kReportsReach);
    const std::size_t held = std::min<std::size_t>(size, partSize);
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (held != 0) std::memcpy(window.data(), rom, held);
    std::memset(window.data() + held, kErased, partSize - held);
    for (std::uint32_t copy = partSize; copy < kReportsReach; copy += partSize)
        std::memcpy(window.data() + copy, window.data(), partSize);
    return oprom::ImageView(window.data(), window.size());
}

NvRomChoice chooseNvRom(std::uint8_t chooser) {
    const std::size_t machines = partSizes().size();
    require(nvRomPath().commands.size() == std::size(kReports), "each of nv_rom's commands has its report");
    // With three machines and three reports, chooser 5 gives machine 5 % 3 = 2 and report 5 / 3 %
    // 3 = 1, Checksum.
    return {partSizes()[chooser % machines], kReports[chooser / machines % std::size(kReports)]};
}

NvRomDirectResult runNvRomDirect(std::uint8_t chooser, const std::uint8_t* rom, std::size_t size) {
    static test::FakePlatform platform;
    static Host host(platform);
    platform.console.clear();

    const NvRomChoice choice = chooseNvRom(chooser);
    const oprom::ImageView prom = partWindow(rom, size, choice.partSize);
    NvRomDirectResult result;
    switch (choice.report) {
    case NvRomReport::Version: printModelVersionAndSignOn(host, prom); break;
    case NvRomReport::Checksum: printFillUnusedChecksum(host, prom); break;
    case NvRomReport::Save: {
        DWORD length = 0;
        if (romSizeFromHeader(host, prom, &length) != NVBOOL_True) break;
        result.imageLength = length;
        result.image.assign(length, 0);
        copyRomBytes(prom, result.image.data(), 0, static_cast<int>(length));
        result.controlBlock = printControlBlockAndCrc(host, result.image);
        break;
    }
    }
    result.output = std::move(platform.console);
    return result;
}

}  // namespace vorlex::fuzz

// The configuration file reader on arbitrary text: whatever "quendrix.cfg" holds, the reader
// stays inside its tables, keeps every count within its limit and leaves every stored text
// terminated.
#include <strings.h>

#include <cstring>

#include "app/config_file.h"
#include "app/run.h"
#include "fake_platform.h"
#include "fuzz_target.h"

namespace {

using namespace vorlex;

bool terminatedWithin(const char* text, std::size_t room) { return std::memchr(text, '\0', room) != nullptr; }

void checkTables(const ConfigState& c) {
    fuzz::require(c.nasic <= kMaxAsics, "at most 64 ASIC definitions");
    fuzz::require(c.nrom <= kMaxRoms, "at most 256 ROM definitions");
    fuzz::require(c.errorcount != 0, "the page-programming budget is never 0 after reading");
    fuzz::require(terminatedWithin(c.linebuf, sizeof c.linebuf), "the current word is terminated");
    for (std::size_t i = 0; i < c.nasic; ++i) {
        const ASICINFO& a = c.asicinfo[i];
        fuzz::require(terminatedWithin(a.ref, sizeof a.ref), "an ASIC keyword is terminated");
        fuzz::require(terminatedWithin(a.desc, sizeof a.desc), "an ASIC description is terminated");
        fuzz::require(strcasecmp(a.ref, "asic") == 0 || strcasecmp(a.ref, "asic_sf") == 0,
                      "an ASIC definition was made by one of its two keywords");
        fuzz::require((a.id & ~a.idmask) == 0, "an ASIC id has no bits outside its mask");
        fuzz::require(a.ninit <= kMaxInitRegs && a.nend <= kMaxEndRegs, "register list counts within 16");
        fuzz::require(a.nenable <= kMaxEnableRegs && a.ndisable <= kMaxDisableRegs, "write-enable list counts within 8");
    }
    for (std::size_t i = 0; i < c.nrom; ++i)
        fuzz::require(terminatedWithin(c.rominfo[i].desc, sizeof c.rominfo[i].desc), "a ROM description is terminated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::FakePlatform platform;
    Run run(platform);
    run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
    run.config.rominfo.assign(kMaxRoms, ROMINFO{});
    // The debug lines print every stored field, so the texts they print are checked too.
    run.debugMode = 1;
    const fuzz::MemoryFile file(data, size);
    readconfig(run, file.get());
    fuzz::require(std::feof(file.get()) != 0, "the reader reads the file to its end");
    checkTables(run.config);
    return 0;
}

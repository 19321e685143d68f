#include "sim/flash_faults.h"

#include <string_view>

namespace vorlex::sim {
namespace {

constexpr std::string_view kStuckPrefix = "stuck:";
constexpr std::string_view kFlakyPrefix = "flaky-page:";
constexpr std::string_view kBadDataPrefix = "bad-data:";
constexpr std::string_view kFadesPrefix = "fades:";

// Offsets are written as the machine file's numbers are: decimal or 0x hexadecimal (the
// machine file loader has already checked them).
std::uint32_t parseOffset(std::string_view text) {
    // Base 0 lets the text choose its own radix: "0x80" and "128" both give 128. Text that does
    // not start with a number makes stoul throw.
    return static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 0));
}

}  // namespace

PartFaults parsePartFaults(const std::vector<std::string>& faults) {
    PartFaults parsed;
    for (const std::string& fault : faults) {
        const std::string_view f(fault);
        if (f == "erase-hangs") parsed.eraseHangs = true;
        else if (f == "busy-forever") parsed.busyForever = true;
        else if (f == "late-id") parsed.lateId = true;
        else if (f == "early-ready") parsed.earlyReady = true;
        else if (f == "lock-ignored") parsed.lockIgnored = true;
        else if (f.starts_with(kStuckPrefix)) parsed.stuckBytes.push_back(parseOffset(f.substr(kStuckPrefix.size())));
        else if (f.starts_with(kFlakyPrefix)) parsed.flakyPages.push_back(parseOffset(f.substr(kFlakyPrefix.size())));
        else if (f.starts_with(kBadDataPrefix)) parsed.badBytes.push_back(parseOffset(f.substr(kBadDataPrefix.size())));
        else if (f.starts_with(kFadesPrefix)) parsed.fadingBytes.push_back(parseOffset(f.substr(kFadesPrefix.size())));
    }
    return parsed;
}

}  // namespace vorlex::sim

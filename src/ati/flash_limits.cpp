// Datasheet maxima of the flash parts. Only figures a datasheet states as maxima are here;
// a part or an operation without one is left at 0.
#include "ati/flash_limits.h"

namespace vorlex {
namespace {

constexpr std::uint32_t kMs = 1000;
constexpr std::uint32_t kS = 1000 * kMs;

// Identifiers: device code << 8 | maker code.
constexpr WORD kSst39sf010 = 0xB5BF;
constexpr WORD kSst39vf512 = 0xD4BF;
constexpr WORD kSst39vf010 = 0xD5BF;
constexpr WORD kAt49f512 = 0x031F;
constexpr WORD kAt49f010 = 0x171F;
constexpr WORD kAt49f001 = 0x051F;
constexpr WORD kAt49f001t = 0x041F;
constexpr WORD kAm29lv010 = 0x6E01;
constexpr WORD kAm29lv001t = 0xED01;
constexpr WORD kAm29lv001b = 0x6D01;
constexpr WORD kSst29ee010 = 0x07BF;
constexpr WORD kSst29le010 = 0x08BF;
constexpr WORD kSst29ee512 = 0x5DBF;
constexpr WORD kSst29le512 = 0x3DBF;
constexpr WORD kAt29c512 = 0x5D1F;
constexpr WORD kAt29lv512 = 0x3D1F;
constexpr WORD kW29ee011 = 0xC1DA;

}  // namespace

FlashLimits parallelFlashLimits(WORD id) {
    switch (id) {
    // SST39SF/VF: byte program 20 us, chip erase 100 ms at most.
    case kSst39sf010:
    case kSst39vf512:
    case kSst39vf010:
        return {.byteProgramUs = 20, .chipEraseUs = 100 * kMs};
    // AT49F: the chip erase cycle time is the longest the erase takes.
    case kAt49f512:
    case kAt49f010:
    case kAt49f001:
    case kAt49f001t:
        return {.chipEraseUs = 10 * kS};
    // AM29LV: byte program 300 us at most; the chip erase has only a typical figure.
    case kAm29lv010:
    case kAm29lv001t:
    case kAm29lv001b:
        return {.byteProgramUs = 300};
    // Page-write parts: the write cycle starts when the byte-load time has passed without a
    // load, and takes at most its maximum: both from the last byte loaded.
    case kSst29ee010:
    case kSst29le010:
    case kSst29ee512:
    case kSst29le512:
        return {.pageWriteUs = 100 + 10 * kMs};
    case kAt29c512:
        return {.pageWriteUs = 150 + 10 * kMs};
    case kW29ee011:
        return {.pageWriteUs = 300 + 10 * kMs};
    case kAt29lv512:
        return {.pageWriteUs = 150 + 20 * kMs};
    default:
        return {};
    }
}

// SST25VF512: byte program 20 us, chip erase 100 ms at most.
FlashLimits sst25vf512Limits() { return {.byteProgramUs = 20, .chipEraseUs = 100 * kMs}; }

}  // namespace vorlex

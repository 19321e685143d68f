#include "sim/nv_card.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "sim/machine.h"

namespace vorlex::sim {
namespace {


constexpr std::uint8_t kFloatingData = 0xFF;  // what an undriven data bus reads

bool hasFault(const CardConfig& config, const std::string& fault) {
    return std::find(config.faults.begin(), config.faults.end(), fault) != config.faults.end();
}

// The count of "prom-stuck-after:COUNT" (hexadecimal text, checked by the machine file's
// reader), when the card has that fault.
std::optional<std::uint32_t> promEnablesBeforeSticking(const CardConfig& config) {
    constexpr std::string_view kPrefix = "prom-stuck-after:";
    for (const std::string& fault : config.faults)
        if (fault.starts_with(kPrefix))
            return static_cast<std::uint32_t>(std::stoul(fault.substr(kPrefix.size()), nullptr, 0));
    return std::nullopt;
}

// Ends are exclusive and computed in 64 bits: a range at 0xFFFF0000 of 0x10000 bytes ends at
// 0x100000000, which would wrap to 0 in 32 bits and match nothing.
bool overlaps(std::uint32_t a, std::uint32_t aSize, std::uint32_t b, std::uint32_t bSize) {
    const std::uint64_t aEnd = std::uint64_t{a} + aSize;
    const std::uint64_t bEnd = std::uint64_t{b} + bSize;
    return a < bEnd && b < aEnd;
}

std::uint32_t widthMask(int width) { return width == 4 ? 0xFFFFFFFFu : (width == 2 ? 0xFFFFu : 0xFFu); }

}  // namespace

using namespace nvreg;

NvCard::NvCard(Machine& machine, const CardConfig& config, int index)
    : SimCard(machine, config, index),
      promStuck_(hasFault(config, "prom-stuck")),
      promEnablesLeft_(promEnablesBeforeSticking(config)),
      refuseRegisters_(hasFault(config, "no-map:registers")),
      refuseRom_(hasFault(config, "no-map:rom")) {
    defineBar(0, BarSpec{kNvRegisterWindowSize, false, false}, assignedBar(0, firmwareAddress(0)));
    defineBar(1, BarSpec{kNvFrameBufferSize, false, true}, assignedBar(1, firmwareAddress(kNvDefaultFrameBufferOffset)));
    const bool romAssigned = config.romBar == RomBar::Assigned;
    defineRom(kNvRomWindowSize, romAssigned ? config.romBase.value_or(firmwareAddress(kNvDefaultRomOffset)) : 0, false);
    applyFirmwareCommand();

    store(kPromEnable, kPromDisabled);
    store(kHostClock, config.hostClock.value_or(0));
    if (!config.flash.empty()) {
        PartSetup setup;
        setup.spec = findPart(config.flash);
        setup.contents = config.romContents;
        setup.locked = config.locked;
        setup.faults = config.faults;
        setup.machine = &machine;
        setup.cardIndex = index;
        replacePart(makeFlashPart(std::move(setup)));
    }
}

// parallel_ and serial_ point into the object that part_ owns, so all three change together; a
// null part clears both. The straps go through store(), as registerWrite() ignores writes to them.
void NvCard::replacePart(std::unique_ptr<FlashPart> part) {
    part_ = std::move(part);
    parallel_ = dynamic_cast<ParallelFlash*>(part_.get());
    serial_ = dynamic_cast<SerialFlash*>(part_.get());
    store(kBootStraps, serial_ != nullptr ? kStrapsSerialRom : 0);
}

unsigned NvCard::chipErases() const { return part_ ? part_->chipErases() : 0; }
std::uint64_t NvCard::bytesProgrammed() const { return part_ ? part_->bytesProgrammed() : 0; }
std::uint64_t NvCard::lastProgrammedNs() const { return part_ ? part_->lastProgrammedNs() : 0; }
const std::vector<std::uint8_t>* NvCard::partContents() const { return part_ ? &part_->contents() : nullptr; }
std::optional<std::vector<std::uint8_t>> NvCard::partHeldAtPowerCut() const {
    if (!part_) return std::nullopt;
    return part_->heldAtPowerCut();
}
std::optional<std::uint32_t> NvCard::hostClock() const { return stored(kHostClock); }

std::uint32_t NvCard::memoryRead(int region, std::uint32_t offset, int width) {
    if (region == 0) return registerRead(offset, width);
    if (region == kRomRegion) return romRead(offset, width);
    return 0;  // frame buffer: nothing the flash paths look at
}

// Writes to the expansion ROM window and the frame buffer have no effect; the part is written by
// way of the register window.
void NvCard::memoryWrite(int region, std::uint32_t offset, int width, std::uint32_t value) {
    if (region == 0) registerWrite(offset, width, value);
}

bool NvCard::refusesMapping(std::uint32_t physical, std::uint32_t size) const {
    if (refuseRegisters_ && overlaps(physical, size, barBase(0), kNvRegisterWindowSize)) return true;
    if (refuseRom_ && overlaps(physical, size, romBase(), kNvRomWindowSize)) return true;
    return false;
}

// Gives the raw value, without the read effects of register32(). The three cases must match those
// in store(), or a written value would be looked up in the wrong place. A register never written
// reads 0.
std::uint32_t NvCard::stored(std::uint32_t reg) const {
    switch (reg) {
    case kBusControl: return busControl_;
    case kSerialControl: return serialControl_;
    case kPromEnable: return promEnable_;
    default: {
        const auto it = registers_.find(reg);
        return it == registers_.end() ? 0 : it->second;
    }
    }
}

void NvCard::store(std::uint32_t reg, std::uint32_t value) {
    switch (reg) {
    case kBusControl: busControl_ = value; return;
    case kSerialControl: serialControl_ = value; return;
    case kPromEnable: promEnable_ = value; return;
    default: registers_[reg] = value;
    }
}

bool NvCard::promAccess() const { return (busControl_ & kPromAccess) != 0; }

// Bypass is not part of this test: promRead() tells the two states apart, with 0 while disabled
// and 0xFF under bypass.
bool NvCard::promEnabled() const {
    return promAccess() && !promStuck_ && (promEnable_ & kPromDisabled) == 0;
}

bool NvCard::bypass() const { return (serialControl_ & kSerialBypass) != 0; }

// ---- the register window ----

std::uint32_t NvCard::registerRead(std::uint32_t offset, int width) {
    if (offset >= kPromWindow && offset < kPromWindow + kPromWindowSize) {
        std::uint32_t value = 0;
        // Goes byte by byte, lowest address in the lowest bits, since each byte is an access of
        // its own to the part.
        for (int i = 0; i < width; ++i)
            value |= std::uint32_t{promRead(offset - kPromWindow + static_cast<std::uint32_t>(i))} << (8 * i);
        return value;
    }
    const std::uint32_t value = register32(offset & ~3u);
    return (value >> (8 * (offset & 3))) & widthMask(width);
}

std::uint32_t NvCard::register32(std::uint32_t reg) {
    switch (reg) {
    case kSerialControl: {
        if (!promAccess()) return 0;
        std::uint32_t value = stored(reg) & ~kSerialDataFromPart;
        if (bypass() && serial_ != nullptr && serial_->dataOut()) value |= kSerialDataFromPart;
        return value;
    }
    case kPromEnable:
        return promStuck_ ? kPromDisabled : stored(reg);
    default:
        return stored(reg);
    }
}

void NvCard::registerWrite(std::uint32_t offset, int width, std::uint32_t value) {
    if (offset >= kPromWindow && offset < kPromWindow + kPromWindowSize) {
        for (int i = 0; i < width; ++i)
            promWrite(offset - kPromWindow + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value >> (8 * i)));
        return;
    }
    const std::uint32_t reg = offset & ~3u;
    const std::uint32_t shift = 8 * (offset & 3);
    const std::uint32_t mask = widthMask(width) << shift;
    const std::uint32_t full = (stored(reg) & ~mask) | ((value << shift) & mask);
    switch (reg) {
    case kBootStraps:
        return;  // read only
    case kSerialControl:
        if (!promAccess()) return;
        store(reg, full & ~kSerialDataFromPart);
        driveSerialPins();
        return;
    case kPromEnable:
        // An enable past the count the register takes leaves it stuck from then on.
        if ((full & kPromDisabled) == 0 && promEnablesLeft_) {
            if (*promEnablesLeft_ == 0) promStuck_ = true;
            else --*promEnablesLeft_;
        }
        store(reg, full);
        return;
    default:
        store(reg, full);
    }
}

// The serial part's lines: the program's bits while bypass is on; otherwise the chip's own
// ROM interface, which leaves the part released between its reads.
void NvCard::driveSerialPins() {
    if (serial_ == nullptr) return;
    const std::uint32_t control = serialControl_;
    // Chip select is active low: a clear bit passes true, which selects the part.
    if (control & kSerialBypass)
        serial_->setPins((control & kSerialChipSelect) == 0, (control & kSerialClock) != 0,
                         (control & kSerialDataToPart) != 0);
    else
        serial_->setPins(false, false, false);
}

// ---- the PROM window ----

std::uint8_t NvCard::promRead(std::uint32_t address) {
    if (!promEnabled()) return 0;
    if (bypass()) return kFloatingData;  // the ROM interface does not drive the part
    // The mask folds higher addresses back into the part, so 0x10010 on a part of 0x10000 bytes
    // reads 0x10. This relies on sizes being powers of two.
    if (parallel_ != nullptr) return parallel_->read(address & (parallel_->spec().size - 1));
    if (serial_ != nullptr) return serialRead(address);
    return kFloatingData;
}

void NvCard::promWrite(std::uint32_t address, std::uint8_t value) {
    if (!promEnabled() || bypass()) return;
    if (parallel_ != nullptr) parallel_->write(address & (parallel_->spec().size - 1), value);
}

// The chip's ROM interface reads a serial part with READ 0x03 on the part's own pins.
std::uint8_t NvCard::serialRead(std::uint32_t address) { return serial_->readThroughRomInterface(address); }

// The expansion ROM window shows the part's contents as stored.
std::uint32_t NvCard::romRead(std::uint32_t offset, int width) {
    const std::vector<std::uint8_t>* contents = partContents();
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const std::uint32_t a = offset + static_cast<std::uint32_t>(i);
        // Addresses past the end wrap, which repeats the contents over the window; with no part
        // each byte reads 0xFF. PROM enable and bypass play no role here.
        const std::uint8_t b = contents && !contents->empty() ? (*contents)[a % contents->size()] : kFloatingData;
        value |= std::uint32_t{b} << (8 * i);
    }
    return value;
}

std::unique_ptr<SimCard> makeNvCard(Machine& machine, const CardConfig& config, int index) {
    return std::make_unique<NvCard>(machine, config, index);
}

}  // namespace vorlex::sim

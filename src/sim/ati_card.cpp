// The simulated ATI card.
#include "sim/ati_card.h"

#include <algorithm>

#include "sim/ati_seprom.h"
#include "sim/machine.h"

namespace vorlex::sim {
namespace {

// The remapped board: window address bit k drives the part's address line kAddressLine[k],
// bus data bit k is the part's data line kDataLine[k]. Address bits above 15 pass straight.
constexpr int kAddressLine[16] = {1, 2, 3, 4, 5, 6, 7, 12, 14, 13, 0, 8, 15, 10, 11, 9};
constexpr int kDataLine[8] = {0, 1, 2, 4, 5, 6, 7, 3};
constexpr std::uint32_t kLow16 = 0xFFFF;

std::uint32_t allOnes(int width) { return width == 4 ? 0xFFFFFFFF : (width == 2 ? 0xFFFF : 0xFF); }

std::uint32_t widthMask(int width) { return allOnes(width); }

// Both ranges are half-open, so ranges that merely touch do not overlap. The ends are 64-bit
// because a range at 0xFFFE0000 of size 0x20000 ends at 0x100000000, which would wrap to 0 in 32
// bits.
bool overlaps(std::uint32_t a, std::uint32_t aSize, std::uint32_t b, std::uint32_t bSize) {
    const std::uint64_t aEnd = static_cast<std::uint64_t>(a) + aSize;
    const std::uint64_t bEnd = static_cast<std::uint64_t>(b) + bSize;
    return a < bEnd && b < aEnd;
}

}  // namespace

// Sets up the windows first, then the register values, and the flash part last. With no flash
// configured, part_ and the pointers derived from it stay null and partSize_ stays 0, which the
// other methods take as an empty socket.
AtiCard::AtiCard(Machine& machine, const CardConfig& config, int index)
    : SimCard(machine, config, index), registers_(kAtiRegisterApertureSize / 4, 0) {
    defineBar(0, {kAtiFrameBufferSize, false, true}, assignedBar(0, firmwareAddress(0)));
    defineBar(1, {kAtiIoRangeSize, true, false}, assignedBar(1, firmwareIoAddress()));
    defineBar(2, {kAtiRegisterApertureSize, false, false}, assignedBar(2, firmwareAddress(kAtiDefaultRegisterOffset)));
    if (config.romBar == RomBar::Assigned)
        defineRom(kAtiRomWindowSize, config.romBase.value_or(firmwareAddress(kAtiDefaultRomOffset)), false);
    else
        defineRom(kAtiRomWindowSize, 0, false);
    applyFirmwareCommand();

    // Keys are byte offsets while the vector holds double words, so 0xE4 lands in element 0x39.
    for (const auto& [offset, value] : config.registers) registers_[offset / 4] = value;
    io_[kAtiIoPrivateId / 4] = static_cast<std::uint32_t>(config.privateId) << kAtiPrivateIdShift;
    for (const std::string& fault : config.faults) {
        if (fault == "no-map:registers") noMapRegisters_ = true;
        if (fault == "no-map:rom") noMapRom_ = true;
    }

    if (!config.flash.empty()) {
        const PartSpec* spec = findPart(config.flash);
        partSize_ = spec->size;
        PartSetup setup;
        setup.spec = spec;
        setup.locked = config.locked;
        setup.faults = config.faults;
        setup.machine = &machine;
        setup.cardIndex = index;
        // The ROM file holds the bytes as the window shows them; the part holds them on its
        // own lines.
        setup.contents.assign(partSize_, 0xFF);
        // A serial part gets its address inside the SPI instruction and not over the address
        // lines, so the board's wiring does not apply and its bytes are stored in file order.
        const bool serialPart = spec->family == PartFamily::Serial;
        // partSize_ must be set by now, since partAddress masks with it. A file shorter than the
        // part leaves the rest at 0xFF, and bytes beyond the part's size are ignored.
        for (std::uint32_t w = 0; w < partSize_ && w < config.romContents.size(); ++w) {
            if (serialPart) setup.contents[w] = config.romContents[w];
            else setup.contents[partAddress(w)] = partDataForBus(config.romContents[w]);
        }
        if (spec->family == PartFamily::Serial) {
            // A strap in the configuration wins over the one from the part's description; 0 is
            // used when neither gives one.
            strap_ = static_cast<std::uint32_t>(config.strap.value_or(spec->atiStrap.value_or(0)));
        } else {
            strap_ = static_cast<std::uint32_t>(config.strap.value_or(kAtiDefaultParallelStrap));
        }
        part_ = makeFlashPart(std::move(setup));
        // part_ keeps ownership; serial_ and parallel_ are only typed pointers to the same object.
        // Which of them is set decides the path of later window accesses.
        if (serialPart) {
            serial_ = dynamic_cast<SerialFlash*>(part_.get());
            seprom_ = std::make_unique<AtiSepromController>(*serial_, machine);
            // Register reads at these two offsets are answered by the controller and not by
            // registers_, so configured values have to be handed over to it as well.
            for (const std::uint32_t r : {kSepromCntl1, kSepromCntl2}) {
                const auto it = config.registers.find(r);
                if (it != config.registers.end()) seprom_->presetRegister(r, it->second);
            }
        } else {
            parallel_ = dynamic_cast<ParallelFlash*>(part_.get());
        }
    } else {
        strap_ = static_cast<std::uint32_t>(config.strap.value_or(kAtiDefaultParallelStrap));
    }
}

std::uint32_t AtiCard::partAddress(std::uint32_t w) const {
    const std::uint32_t mask = partSize_ ? partSize_ - 1 : kAtiRomWindowSize - 1;
    switch (config_.wiring) {
    case Wiring::Straight:
        return w & mask;
    case Wiring::Remapped: {
        std::uint32_t a = w & ~kLow16;
        for (int k = 0; k < 16; ++k)
            if (w >> k & 1) a |= 1u << kAddressLine[k];
        return a & mask;
    }
    case Wiring::Inverted:
        return ~w & mask;
    }
    return w & mask;
}

std::uint8_t AtiCard::partDataWritten(std::uint8_t bus) const {
    switch (config_.wiring) {
    case Wiring::Straight:
        return bus;
    case Wiring::Remapped: {
        unsigned d = 0;
        for (int k = 0; k < 8; ++k)
            if (bus >> k & 1) d |= 1u << kDataLine[k];
        return static_cast<std::uint8_t>(d);
    }
    case Wiring::Inverted:
        return static_cast<std::uint8_t>(~bus);
    }
    return bus;
}

std::uint8_t AtiCard::busDataRead(std::uint8_t data) const {
    if (config_.wiring != Wiring::Remapped) return data;  // inverted boards read data straight
    unsigned b = 0;
    for (int k = 0; k < 8; ++k)
        if (data >> kDataLine[k] & 1) b |= 1u << k;
    return static_cast<std::uint8_t>(b);
}

// Used for the initial contents. An inverted board inverts data only on writes, so the byte is
// stored unchanged there and reads back as the file gives it.
std::uint8_t AtiCard::partDataForBus(std::uint8_t bus) const {
    if (config_.wiring != Wiring::Remapped) return bus;
    return partDataWritten(bus);  // the data lines are the same wires both ways
}

bool AtiCard::isSepromRegister(std::uint32_t offset) const {
    return seprom_ != nullptr && (offset / 4 == kSepromCntl1 / 4 || offset / 4 == kSepromCntl2 / 4);
}

std::uint32_t AtiCard::readRegister(std::uint32_t offset) const {
    std::uint32_t value = registers_[offset / 4];
    // The strap field is overlaid on each read, so whatever was written to those bits is never
    // seen: strap 4 always reads as 0x00400000 within the field.
    if (offset / 4 == kAtiRegRomStrap / 4)
        value = (value & ~kAtiStrapField) | (strap_ << kAtiStrapShift & kAtiStrapField);
    return value;
}

std::uint32_t AtiCard::registerValue(std::uint32_t offset) const { return readRegister(offset); }

bool AtiCard::writePathOpen() const {
    const WriteEnableBit& we = config_.writeEnable;
    // Every bit of the mask must be set, so a mask of 0 leaves the path open. Going through
    // readRegister means that strap bits count with their fitted value and not the written one.
    return (readRegister(we.reg) & we.mask) == we.mask;
}

std::uint8_t AtiCard::romRead(std::uint32_t offset) {
    if (parallel_ != nullptr) return busDataRead(parallel_->read(partAddress(offset)));
    if (seprom_ != nullptr) return seprom_->readWindow(offset);
    return 0xFF;  // no part fitted: the data lines float high
}

void AtiCard::romWrite(std::uint32_t offset, std::uint8_t value) {
    // The gate applies to parallel commands and to serial window writes alike, including the kick
    // of a controller operation; a write with the path closed is dropped silently.
    if (!writePathOpen()) return;
    if (parallel_ != nullptr) parallel_->write(partAddress(offset), partDataWritten(value));
    if (seprom_ != nullptr) seprom_->writeWindow(offset, value);
}

std::uint32_t AtiCard::memoryRead(int region, std::uint32_t offset, int width) {
    if (region == 2) {
        // The double word is fetched whole and the addressed bytes are moved down: with strap 4, a
        // byte read at 0xE6 shifts 0x00400000 by 16 and gives 0x40.
        const std::uint32_t shift = (offset % 4) * 8;
        const std::uint32_t value =
            isSepromRegister(offset) ? seprom_->readRegister(offset / 4 * 4) : readRegister(offset);
        return value >> shift & widthMask(width);
    }
    if (region == kRomRegion) {
        std::uint32_t value = 0;
        // Each byte is a separate part access. Going from the highest offset down leaves the
        // lowest offset in bits 0..7, the little-endian order of the bus.
        for (int i = width - 1; i >= 0; --i) value = value << 8 | romRead(offset + static_cast<std::uint32_t>(i));
        return value;
    }
    return 0;  // frame buffer contents are of no interest here
}

void AtiCard::memoryWrite(int region, std::uint32_t offset, int width, std::uint32_t value) {
    if (region == 2) {
        const std::uint32_t shift = (offset % 4) * 8;
        const std::uint32_t mask = widthMask(width) << shift;
        if (isSepromRegister(offset)) {
            // The controller takes whole words; a narrower write merges into what it holds.
            const std::uint32_t at = offset / 4 * 4;
            const std::uint32_t old = width == 4 ? 0 : seprom_->readRegister(at);
            // Even a one-byte write reaches the controller as a full word, so at kSepromCntl1 each
            // narrow write counts as a new operation word.
            seprom_->writeRegister(at, (old & ~mask) | (value << shift & mask));
            return;
        }
        std::uint32_t& reg = registers_[offset / 4];
        reg = (reg & ~mask) | (value << shift & mask);
        return;
    }
    if (region == kRomRegion) {
        // Lowest offset first, as the order matters to the part: in a serial page frame the first
        // byte to arrive supplies the address.
        for (int i = 0; i < width; ++i)
            romWrite(offset + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t AtiCard::ioRead(int, std::uint32_t offset, int width) {
    std::uint32_t value = io_[offset / 4];
    // The configured id replaces its field on each read, so ioWrite may store other bits there
    // without any effect on what is read.
    if (offset / 4 == kAtiIoPrivateId / 4)
        value = (value & ~kAtiPrivateIdField) |
                (static_cast<std::uint32_t>(config_.privateId) << kAtiPrivateIdShift & kAtiPrivateIdField);
    return value >> ((offset % 4) * 8) & widthMask(width);
}

void AtiCard::ioWrite(int, std::uint32_t offset, int width, std::uint32_t value) {
    const std::uint32_t shift = (offset % 4) * 8;
    const std::uint32_t mask = widthMask(width) << shift;
    std::uint32_t& reg = io_[offset / 4];
    reg = (reg & ~mask) | (value << shift & mask);
}

// Models the two no-map faults by comparing the request with the current bases, so a moved window
// is still refused. The ROM is refused only while it is enabled.
bool AtiCard::refusesMapping(std::uint32_t physical, std::uint32_t size) const {
    if (noMapRegisters_ && overlaps(physical, size, barBase(2), kAtiRegisterApertureSize)) return true;
    if (noMapRom_ && romEnabled() && overlaps(physical, size, romBase(), kAtiRomWindowSize)) return true;
    return false;
}

unsigned AtiCard::chipErases() const { return part_ ? part_->chipErases() : 0; }

std::uint64_t AtiCard::bytesProgrammed() const { return part_ ? part_->bytesProgrammed() : 0; }
std::uint64_t AtiCard::lastProgrammedNs() const { return part_ ? part_->lastProgrammedNs() : 0; }

void AtiCard::viewThroughWindow(const std::vector<std::uint8_t>& stored, std::vector<std::uint8_t>& view) const {
    view.assign(partSize_, 0xFF);
    for (std::uint32_t w = 0; w < partSize_; ++w) {
        view[w] = serial_ != nullptr ? stored[w] : busDataRead(stored[partAddress(w)]);
    }
}

const std::vector<std::uint8_t>* AtiCard::partContents() const {
    if (!part_) return nullptr;
    viewThroughWindow(part_->contents(), windowView_);
    return &windowView_;
}

std::optional<std::vector<std::uint8_t>> AtiCard::partHeldAtPowerCut() const {
    if (!part_) return std::nullopt;
    std::vector<std::uint8_t> view;
    viewThroughWindow(part_->heldAtPowerCut(), view);
    return view;
}

std::unique_ptr<SimCard> makeAtiCard(Machine& machine, const CardConfig& config, int index) {
    return std::make_unique<AtiCard>(machine, config, index);
}

}  // namespace vorlex::sim

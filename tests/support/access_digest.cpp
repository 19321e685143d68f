/*
 * Passes platform calls on to an inner platform and folds each one, with its result, into a
 * running hash and counters. The hash depends on order, so the same calls with the same results in
 * the same sequence give the same digest from the same starting state. Mapped windows are handed
 * out inside a wrapper that shares the platform's digest, which puts memory accesses in one
 * sequence with port, configuration and timing calls. Releasing a window first turns the wrapper
 * back into the inner window.
 */
#include "access_digest.h"

namespace vorlex::test {
namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr int kBitsPerByte = 8;

}  // namespace

// Takes the bytes lowest first by shifting, so the hash does not depend on the host's byte order:
// 0x00000102 goes in as 02, 01, 00, 00. The XOR before the multiplication is the FNV-1a order, and
// changing it changes every digest.
void AccessDigest::fold(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        hash_ ^= (word >> (kBitsPerByte * i)) & 0xFF;
        hash_ *= kFnvPrime;
    }
}

void AccessDigest::add(std::uint8_t kind, std::uint32_t address, std::uint32_t width,
                       std::uint32_t value) {
    ++count_;
    // A kind outside the table still enters the total and the hash, but has no counter of its own.
    if (kind < kAccessKinds) ++byKind_[kind];
    if (kind == kPortIn && address == kRefreshPort) ++refreshPortReads_;
    // Every access adds four whole words, 16 bytes, so the fields of neighbouring entries cannot
    // run together.
    fold(kind);
    fold(address);
    fold(width);
    fold(value);
}

// Holds references only, so the digest and the inner window must outlive its use. Accesses are
// recorded at the inner window's linear address plus the offset, so the digest also depends on
// where the window was mapped.
class DigestPlatform::DigestWindow : public Window {
public:
    DigestWindow(AccessDigest& digest, Window& inner) : digest_(digest), inner_(inner) {}

    std::uint8_t read8(std::uint32_t offset) override {
        const std::uint8_t value = inner_.read8(offset);
        // A read can be recorded only after the inner call has supplied its value, whereas writes
        // are recorded before they are passed on.
        digest_.add(kWindowRead, inner_.linearAddress() + offset, 1, value);
        return value;
    }
    void write8(std::uint32_t offset, std::uint8_t value) override {
        digest_.add(kWindowWrite, inner_.linearAddress() + offset, 1, value);
        inner_.write8(offset, value);
    }
    std::uint32_t read32(std::uint32_t offset) override {
        const std::uint32_t value = inner_.read32(offset);
        digest_.add(kWindowRead, inner_.linearAddress() + offset, 4, value);
        return value;
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        digest_.add(kWindowWrite, inner_.linearAddress() + offset, 4, value);
        inner_.write32(offset, value);
    }
    std::uint32_t linearAddress() const override { return inner_.linearAddress(); }
    std::uint32_t size() const override { return inner_.size(); }
    Window& inner() { return inner_; }

private:
    AccessDigest& digest_;
    Window& inner_;
};

DigestPlatform::DigestPlatform(Platform& inner) : inner_(inner) {}

// Defined here because DigestWindow, which windows_ owns, is a complete type only in this file.
DigestPlatform::~DigestPlatform() = default;

std::uint8_t DigestPlatform::pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId,
                                           std::uint16_t index, std::uint16_t& busDevFn) {
    const std::uint8_t status = inner_.pciFindDevice(deviceId, vendorId, index, busDevFn);
    // The index takes the width's place. Vendor 0x1002 with device 0x5950 is recorded as address
    // 0x10025950, and the status sits above the 16 bits of busDevFn.
    digest_.add(kFindDevice, static_cast<std::uint32_t>(vendorId) << 16 | deviceId, index,
                static_cast<std::uint32_t>(status) << 16 | busDevFn);
    return status;
}

std::uint8_t DigestPlatform::pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                           int width, std::uint32_t& value) {
    const std::uint8_t status = inner_.pciReadConfig(bus, devfn, reg, width, value);
    // Bus 1, devfn 0, register 0x30 with status 0 is recorded as address 0x00010030, so a failed
    // call differs from a successful one.
    digest_.add(kConfigRead, static_cast<std::uint32_t>(status) << 24 | bus << 16 | devfn << 8 | reg,
                static_cast<std::uint32_t>(width), value);
    return status;
}

std::uint8_t DigestPlatform::pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                            int width, std::uint32_t value) {
    // Passed on before it is recorded, unlike the port writes, because the status is part of the
    // entry.
    const std::uint8_t status = inner_.pciWriteConfig(bus, devfn, reg, width, value);
    digest_.add(kConfigWrite, static_cast<std::uint32_t>(status) << 24 | bus << 16 | devfn << 8 | reg,
                static_cast<std::uint32_t>(width), value);
    return status;
}

std::uint8_t DigestPlatform::in8(std::uint16_t port) {
    const std::uint8_t value = inner_.in8(port);
    digest_.add(kPortIn, port, 1, value);
    return value;
}

std::uint16_t DigestPlatform::in16(std::uint16_t port) {
    const std::uint16_t value = inner_.in16(port);
    digest_.add(kPortIn, port, 2, value);
    return value;
}

std::uint32_t DigestPlatform::in32(std::uint16_t port) {
    const std::uint32_t value = inner_.in32(port);
    digest_.add(kPortIn, port, 4, value);
    return value;
}

void DigestPlatform::out8(std::uint16_t port, std::uint8_t value) {
    digest_.add(kPortOut, port, 1, value);
    inner_.out8(port, value);
}

void DigestPlatform::out16(std::uint16_t port, std::uint16_t value) {
    digest_.add(kPortOut, port, 2, value);
    inner_.out16(port, value);
}

void DigestPlatform::out32(std::uint16_t port, std::uint32_t value) {
    digest_.add(kPortOut, port, 4, value);
    inner_.out32(port, value);
}

Window* DigestPlatform::mapPhysical(std::uint32_t physical, std::uint32_t size) {
    Window* window = inner_.mapPhysical(physical, size);
    // A refused mapping is recorded too, with value 0 instead of 1.
    digest_.add(kMap, physical, size, window != nullptr);
    if (window == nullptr) return nullptr;
    // windows_ owns the wrapper and the caller gets a plain pointer, which stays the same as more
    // windows are added.
    windows_.push_back(std::make_unique<DigestWindow>(digest_, *window));
    return windows_.back().get();
}

bool DigestPlatform::unmapPhysical(Window* window) {
    Window* inner = window;  // a window this platform never handed out goes through as it is
    std::uint32_t address = 0;
    for (auto& w : windows_) {
        if (w.get() == window) {
            inner = &w->inner();
            // Read before the release, after which the inner window may no longer be used.
            address = inner->linearAddress();
        }
    }
    const bool released = inner_.unmapPhysical(inner);
    digest_.add(kUnmap, address, 0, released);
    return released;
}

std::uint32_t DigestPlatform::biosTicks() {
    const std::uint32_t ticks = inner_.biosTicks();
    // The tick value itself is folded in, so runs match only if the inner platform's clock gives
    // the same readings.
    digest_.add(kTicks, 0, 4, ticks);
    return ticks;
}

void DigestPlatform::delayMilliseconds(unsigned milliseconds) {
    digest_.add(kDelay, 0, 0, milliseconds);
    inner_.delayMilliseconds(milliseconds);
}

}  // namespace vorlex::test

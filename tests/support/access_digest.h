// A Platform that forwards every call to another one and folds each bus access the program
// makes (PCI BIOS calls, port accesses, window reads and writes) into a running digest: the
// kind, the address, the width and the value, in order. Two runs with the same digest and
// count made the same accesses in the same order, so a change to the simulator or to the
// program can be shown to leave the bus traffic as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace vorlex::test {

// What each folded access was.
enum AccessKind : std::uint8_t {
    kFindDevice = 1,
    kConfigRead,
    kConfigWrite,
    kPortIn,
    kPortOut,
    kWindowRead,
    kWindowWrite,
    kMap,
    kUnmap,
    kTicks,
    kDelay,
    kAccessKinds,
};

class AccessDigest {
public:
    void add(std::uint8_t kind, std::uint32_t address, std::uint32_t width, std::uint32_t value);
    std::uint64_t value() const { return hash_; }
    std::uint64_t count() const { return count_; }
    // How many accesses of one kind.
    std::uint64_t count(AccessKind kind) const { return byKind_[kind]; }
    // Reads of port 0x61, the refresh toggle the waits poll.
    std::uint64_t refreshPolls() const { return refreshPortReads_; }

private:
    void fold(std::uint32_t word);

    static constexpr std::uint16_t kRefreshPort = 0x61;
    std::uint64_t byKind_[kAccessKinds] = {};
    std::uint64_t refreshPortReads_ = 0;

    static constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
    std::uint64_t hash_ = kFnvOffsetBasis;
    std::uint64_t count_ = 0;
};

class DigestPlatform : public Platform {
public:
    explicit DigestPlatform(Platform& inner);
    ~DigestPlatform() override;

    const AccessDigest& digest() const { return digest_; }

    std::uint8_t pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                               std::uint16_t& busDevFn) override;
    std::uint8_t pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                               std::uint32_t& value) override;
    std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) override;

    std::uint8_t in8(std::uint16_t port) override;
    std::uint16_t in16(std::uint16_t port) override;
    std::uint32_t in32(std::uint16_t port) override;
    void out8(std::uint16_t port, std::uint8_t value) override;
    void out16(std::uint16_t port, std::uint16_t value) override;
    void out32(std::uint16_t port, std::uint32_t value) override;

    Window* mapPhysical(std::uint32_t physical, std::uint32_t size) override;
    bool unmapPhysical(Window* window) override;
    void setDirectAddressing(bool on) override { inner_.setDirectAddressing(on); }

    std::uint32_t biosTicks() override;
    void delayMilliseconds(unsigned milliseconds) override;

    void videoWriteChar(char c, std::uint8_t attribute) override { inner_.videoWriteChar(c, attribute); }
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override { inner_.videoGetCursor(row, column); }
    void videoSetCursor(std::uint8_t row, std::uint8_t column) override { inner_.videoSetCursor(row, column); }
    int readKey() override { return inner_.readKey(); }
    int readKeyEcho() override { return inner_.readKeyEcho(); }
    bool keyWaiting() override { return inner_.keyWaiting(); }
    void speakerTone(unsigned hertz) override { inner_.speakerTone(hertz); }
    void consoleWrite(std::string_view text) override { inner_.consoleWrite(text); }
    void consoleFlush() override { inner_.consoleFlush(); }
    bool interruptPending() override { return inner_.interruptPending(); }

private:
    class DigestWindow;

    Platform& inner_;
    AccessDigest digest_;
    std::vector<std::unique_ptr<DigestWindow>> windows_;
};

}  // namespace vorlex::test

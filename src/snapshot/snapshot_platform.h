// The Platform a snapshot runs the program's routines on: the machine's own, with what those
// routines print kept apart (the identification lines belong to the commands, not to a
// snapshot), so the snapshot can read them and say what it found in its own words.
#pragma once

#include <string>
#include <utility>

#include "platform/platform.h"

namespace vorlex {

// Passes each call straight to the wrapped machine, except that console text is held back while
// muted. The probe mutes it around a card's identification, and the NVIDIA path then picks the
// maker and device codes out of the collected text.
class SnapshotPlatform : public Platform {
public:
    explicit SnapshotPlatform(Platform& machine) : machine_(machine) {}

    // While muted, console output is collected instead of written.
    void mute(bool on) { muted_ = on; }
    // The collected output since the last call, emptied.
    std::string takeCollected() { return std::exchange(collected_, {}); }

    std::uint8_t pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId, std::uint16_t index,
                               std::uint16_t& busDevFn) override {
        return machine_.pciFindDevice(deviceId, vendorId, index, busDevFn);
    }
    std::uint8_t pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                               std::uint32_t& value) override {
        return machine_.pciReadConfig(bus, devfn, reg, width, value);
    }
    // Writes take effect on the real hardware at once, here as well as through ports and mapped
    // windows. Nothing is recorded for undoing, so the caller must save and restore what it
    // changes.
    std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) override {
        return machine_.pciWriteConfig(bus, devfn, reg, width, value);
    }
    std::uint8_t in8(std::uint16_t port) override { return machine_.in8(port); }
    std::uint16_t in16(std::uint16_t port) override { return machine_.in16(port); }
    std::uint32_t in32(std::uint16_t port) override { return machine_.in32(port); }
    void out8(std::uint16_t port, std::uint8_t value) override { machine_.out8(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override { machine_.out16(port, value); }
    void out32(std::uint16_t port, std::uint32_t value) override { machine_.out32(port, value); }
    // The window belongs to the wrapped machine and has to go back through unmapPhysical.
    Window* mapPhysical(std::uint32_t physical, std::uint32_t size) override {
        return machine_.mapPhysical(physical, size);
    }
    bool unmapPhysical(Window* window) override { return machine_.unmapPhysical(window); }
    // This switches a state of the machine itself, so it outlasts this object unless the caller
    // turns it off again.
    void setDirectAddressing(bool on) override { machine_.setDirectAddressing(on); }
    std::uint32_t biosTicks() override { return machine_.biosTicks(); }
    void delayMilliseconds(unsigned milliseconds) override { machine_.delayMilliseconds(milliseconds); }
    // Muting does not cover direct video output; these characters still reach the screen.
    void videoWriteChar(char c, std::uint8_t attribute) override { machine_.videoWriteChar(c, attribute); }
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override { machine_.videoGetCursor(row, column); }
    void videoSetCursor(std::uint8_t row, std::uint8_t column) override { machine_.videoSetCursor(row, column); }
    int readKey() override { return machine_.readKey(); }
    int readKeyEcho() override { return machine_.readKeyEcho(); }
    bool keyWaiting() override { return machine_.keyWaiting(); }
    void speakerTone(unsigned hertz) override { machine_.speakerTone(hertz); }
    // Pieces are joined in the order they arrive, so a search finds a phrase even if it was
    // printed in several writes.
    void consoleWrite(std::string_view text) override {
        if (muted_) collected_.append(text);
        else machine_.consoleWrite(text);
    }
    void consoleFlush() override { machine_.consoleFlush(); }
    bool interruptPending() override { return machine_.interruptPending(); }
    bool fastMode() override { return machine_.fastMode(); }
    // The snapshot asks this before it touches an ATI or NVIDIA card; a non-empty name makes it
    // leave the flash part unread.
    std::string boundDriver(std::uint8_t bus, std::uint8_t devfn) override {
        return machine_.boundDriver(bus, devfn);
    }

private:
    // Held by reference and not owned, so the machine must outlive this object.
    Platform& machine_;
    bool muted_ = false;
    // Unmuting neither prints nor drops this text. It stays until takeCollected, which is why the
    // probe empties it before an identification whose output it wants to read.
    std::string collected_;
};

}  // namespace vorlex

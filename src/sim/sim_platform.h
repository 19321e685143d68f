// The Platform of the simulated PC: the PCI BIOS, DPMI mapping, BIOS video, keyboard and
// speaker services on top of the machine.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/erase_progress_refresh.h"
#include "platform/flash_front_end.h"
#include "sim/machine.h"
#include "sim/terminal.h"

namespace vorlex::sim {

class SimPlatform : public Platform {
public:
    SimPlatform(Machine& machine, Terminal& terminal);
    ~SimPlatform() override;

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
    void setDirectAddressing(bool on) override { directAddressing_ = on; }

    std::uint32_t biosTicks() override {
        if (eraseRefresh_.erasing()) refreshErase();
        return machine_.biosTicks();
    }
    void delayMilliseconds(unsigned milliseconds) override;

    void videoWriteChar(char c, std::uint8_t attribute) override;
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override;
    void videoSetCursor(std::uint8_t row, std::uint8_t column) override;

    int readKey() override;
    int readKeyEcho() override;
    bool keyWaiting() override { return terminal_.keyWaiting(); }

    void speakerTone(unsigned hertz) override;

    void consoleWrite(std::string_view text) override {
        if (frontEnd_ != nullptr) frontEnd_->beforeOutput();
        terminal_.write(text);
    }
    void consoleFlush() override { terminal_.flush(); }

    // The user's request to stop: pending from the given virtual time on (vorlex-sim
    // --interrupt-at). The first time the program finds it pending the trace gets
    // "interrupt seen".
    void interruptFrom(std::uint64_t microseconds) { interruptAt_ = microseconds; }
    bool interruptPending() override;

    // vorlex-sim --fast.
    void setFastMode(bool on) { fastMode_ = on; }
    bool fastMode() override { return fastMode_; }

    // The executable's front end of a flash (backups, progress), on the simulated PC's time:
    // its UTC time of day is startUtc at the start of the run plus the virtual time since,
    // its clock the virtual clock.
    void attachFrontEnd(FlashFrontEnd* frontEnd, std::time_t startUtc) {
        frontEnd_ = frontEnd;
        startUtc_ = startUtc;
    }
    bool keepBackup(const PartToBackUp& part, std::string& whyNot) override;
    void flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total) override;

    // Windows still mapped (a released one is kept, marked, so a late access is caught).
    std::size_t liveWindows() const;
    // Between two runs of the program on this platform (nothing of the first run holds a
    // window any more): the released windows are let go, so that many runs do not keep every
    // window each of them mapped. The windows still mapped stay as they are.
    void forgetReleasedWindows();

private:
    class SimWindow;
    bool validAlignment(std::uint8_t reg, int width) const;

    Machine& machine_;
    Terminal& terminal_;
    std::vector<std::unique_ptr<SimWindow>> windows_;
    bool directAddressing_ = false;
    std::uint8_t cursorRow_ = 0;
    std::uint8_t cursorColumn_ = 0;
    unsigned toneHertz_ = 0;
    std::uint64_t toneStartNs_ = 0;
    std::optional<std::uint64_t> interruptAt_;
    bool interruptSeen_ = false;
    bool fastMode_ = false;
    FlashFrontEnd* frontEnd_ = nullptr;
    EraseProgressRefresh eraseRefresh_;
    // An erase under way: its progress line drawn again when due.
    void refreshErase();
    std::time_t startUtc_ = 0;
};

}  // namespace vorlex::sim

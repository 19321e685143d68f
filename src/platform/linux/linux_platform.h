// The Platform on a Linux PC, as root, through the kernel's interfaces only: configuration
// space through libpci's sysfs method, a card's BARs through their resource files, its
// expansion ROM through /dev/mem, time from the monotonic clock, keys and screen from the
// terminal and the speaker through the console.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/config_ports.h"
#include "platform/linux/config_write_policy.h"
#include "platform/linux/held_signals.h"
#include "platform/linux/libpci_backend.h"
#include "platform/linux/pci_config.h"
#include "platform/linux/physical_window.h"
#include "platform/linux/resource_lookup.h"
#include "platform/linux/run_lock.h"
#include "platform/linux/speaker.h"
#include "platform/linux/sysfs_tree.h"
#include "platform/linux/terminal.h"
#include "platform/linux/timing.h"
#include "platform/erase_progress_refresh.h"
#include "platform/flash_front_end.h"
#include "platform/platform.h"

namespace vorlex::linuxhw {

struct LinuxPlatformOptions {
    std::string pciRoot = "/sys/bus/pci";
    std::string memoryDevice = "/dev/mem";
    std::string lockdownFile = "/sys/kernel/security/lockdown";
    // The kernel's map of physical memory, which says what a card's range would cover.
    std::string iomemFile = "/proc/iomem";
    // The directory of the lock file that keeps a second run off the cards while this one
    // works (see run_lock.h).
    std::string lockDirectory = kDefaultLockDirectory;
    int inputFd = 0;
    int outputFd = 1;
    // Colours and cursor moves on the output; by default when it is a terminal.
    std::optional<bool> terminalOutput;
    // Consoles the speaker may use, first that accepts wins.
    std::vector<std::string> speakerConsoles = {"/dev/tty0", "/dev/console"};
    // Where a refusal's one line goes (without "vorlex: " and line feed); standard error
    // when not set.
    std::function<void(const std::string&)> report;
    MonotonicClock clock = monotonicNanoseconds;
    // The executable's front end of a flash (backups, progress); none: neither.
    FlashFrontEnd* frontEnd = nullptr;
};

// The driver a function may be bound to while vorlex works on it: the stub that exists to
// hold a device away from real drivers.
inline constexpr const char* kHarmlessDriver = "pci-stub";

// The line that refuses to touch a function a kernel driver holds.
std::string heldByDriverMessage(const SysfsTree& tree, const PciFunctionAddress& function,
                                const std::string& driver);
// The selected mode of a kernel lockdown file ("[none] integrity confidentiality").
std::string lockdownMode(const std::string& text);

class LinuxPlatform : public Platform {
public:
    // Takes the run lock first, then checks, touching nothing, that everything the program
    // needs is there: no lockdown, libpci reaches every device's whole configuration
    // header, the memory device opens. Nothing, with one line of what is missing (or who
    // holds the lock) and what to do in whyNot, otherwise. The lock is held until the
    // platform is destroyed or the process ends.
    static std::unique_ptr<LinuxPlatform> open(LinuxPlatformOptions options, std::string& whyNot);
    ~LinuxPlatform() override;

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
    // Mapped windows are always addressable here; the switch has nothing to do.
    void setDirectAddressing(bool) override {}

    std::uint32_t biosTicks() override {
        if (eraseRefresh_.erasing()) refreshErase();
        return time_.biosTicks();
    }
    void delayMilliseconds(unsigned milliseconds) override { time_.delayMilliseconds(milliseconds); }
    // The next read of port 0x61 begins a new run of the refresh toggle (see RefreshToggle).
    void refreshWaitBegins() override { refreshWaitBegun_ = true; }

    void videoWriteChar(char c, std::uint8_t attribute) override;
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override;
    void videoSetCursor(std::uint8_t row, std::uint8_t column) override;

    int readKey() override;
    int readKeyEcho() override;
    bool keyWaiting() override;

    void speakerTone(unsigned hertz) override { speaker_.tone(hertz); }

    void consoleWrite(std::string_view text) override {
        if (options_.frontEnd != nullptr) options_.frontEnd->beforeOutput();
        console_.write(text);
    }
    void consoleFlush() override { console_.flush(); }

    // A stop signal waiting among the signals the run holds (see held_signals.h).
    bool interruptPending() override { return stopRequestPending(); }
    // The driver bound to the function in sysfs; the stub that only keeps drivers off counts
    // as none.
    std::string boundDriver(std::uint8_t bus, std::uint8_t devfn) override;

    // vorlex --fast.
    void setFastMode(bool on) { fastMode_ = on; }
    bool fastMode() override { return fastMode_; }

    // Passed on to the front end, with the time of day and the monotonic clock.
    bool keepBackup(const PartToBackUp& part, std::string& whyNot) override;
    void flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total) override;

    std::size_t liveWindows() const { return windows_.size(); }

private:
    EraseProgressRefresh eraseRefresh_;
    // An erase under way: its progress line drawn again when due.
    void refreshErase();
    LinuxPlatform(LinuxPlatformOptions options, RunLock lock, std::unique_ptr<LibpciBackend> backend,
                  std::vector<FunctionResources> functions, std::vector<FunctionIdentity> identities,
                  MemoryMap memoryMap, int memoryFd);
    bool configWriteAllowed(const PciFunctionAddress& function, unsigned reg, int width,
                            std::uint32_t value);

    std::uint32_t portRead(std::uint16_t port, int width);
    void portWrite(std::uint16_t port, int width, std::uint32_t value);
    std::uint32_t cardPortRead(std::uint16_t port, int width);
    void cardPortWrite(std::uint16_t port, int width, std::uint32_t value);
    int ioResourceFile(const RangeOwner& owner);
    // Whether the port's owner is a device the program drives; says so once a port if not.
    bool drivenPort(const RangeOwner& owner, std::uint16_t port);
    // Whether a kernel driver holds the function; says so the first time (or every time).
    bool heldByDriver(const PciFunctionAddress& function, bool alwaysTell = false);
    void refuse(const std::string& line);
    void refusePortOnce(std::uint16_t port, const std::string& line);
    std::unique_ptr<FileMapping> mapRange(const RangeOwner& owner, std::uint64_t physical,
                                          std::uint32_t size);

    LinuxPlatformOptions options_;
    RunLock lock_;
    SysfsTree tree_;
    std::unique_ptr<LibpciBackend> backend_;
    std::vector<FunctionResources> functions_;
    ConfigWritePolicy writePolicy_;
    ConfigSpace config_;
    ConfigPorts configPorts_;
    int memoryFd_;
    PcTime time_;
    bool refreshWaitBegun_ = false;  // since the last read of port 0x61
    bool fastMode_ = false;
    KeyReader keys_;
    ConsoleOutput console_;
    ConsoleSpeaker speaker_;
    std::vector<std::unique_ptr<PhysicalWindow>> windows_;
    std::map<std::pair<PciFunctionAddress, int>, int> ioFiles_;
    std::set<PciFunctionAddress> toldHeld_;
    std::set<std::uint16_t> toldPorts_;
};

}  // namespace vorlex::linuxhw

// The Platform: everything the program may ask of the machine it runs on.
//
// The program (src/app, src/ati, src/nv and the rest of src/platform) reaches the machine
// through this interface only. The simulator (src/sim) and the Linux layer
// (src/platform/linux) implement it; only the two executables choose one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex {

// PCI BIOS status codes, as interrupt 1Ah returns them in AH.
inline constexpr std::uint8_t kPciSuccessful = 0x00;
inline constexpr std::uint8_t kPciDeviceNotFound = 0x86;
inline constexpr std::uint8_t kPciBadRegisterNumber = 0x87;

// Thrown by a platform that cannot serve the run any further (on Linux: a key is awaited
// and standard input has ended). The program ends the run with this status through its
// usual way out, which puts every card back as it was found.
struct PlatformStop {
    int status;
};

// A mapped range of physical address space. Every call is one bus cycle of that width, made
// when it is called, exactly once: flash command sequences and register handshakes depend
// on each single access.
class Window {
public:
    virtual ~Window() = default;
    virtual std::uint8_t read8(std::uint32_t offset) = 0;
    virtual void write8(std::uint32_t offset, std::uint8_t value) = 0;
    virtual std::uint32_t read32(std::uint32_t offset) = 0;
    virtual void write32(std::uint32_t offset, std::uint32_t value) = 0;
    // The linear address byte 0 of the window has in the program's address space.
    virtual std::uint32_t linearAddress() const = 0;
    virtual std::uint32_t size() const = 0;
};

// Reads a card's whole flash part through the program's own windows, when a platform keeps a
// backup of it (so that a platform that keeps none costs no bus cycle).
class PartReader {
public:
    virtual ~PartReader() = default;
    // All of the part's bytes; false when it cannot be read whole.
    virtual bool readWholePart(std::vector<std::uint8_t>& bytes) = 0;
};

// The part about to be erased or written, and the card it is on.
struct PartToBackUp {
    std::uint8_t bus = 0;
    std::uint8_t slot = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    PartReader* reader = nullptr;
};

// What a program command is doing to a part, for the progress display.
enum class FlashActivity { Erasing, Programming, Finished };

class Platform {
public:
    virtual ~Platform() = default;

    // PCI BIOS (interrupt 1Ah). busDevFn is bus << 8 | device << 3 | function.
    virtual std::uint8_t pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId,
                                       std::uint16_t index, std::uint16_t& busDevFn) = 0;
    // width is 1, 2 or 4; the register number is passed as the caller aligned it.
    virtual std::uint8_t pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                       int width, std::uint32_t& value) = 0;
    virtual std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                        int width, std::uint32_t value) = 0;

    // I/O ports. The platform serves 0xCF8/0xCFC-0xCFF (configuration mechanism #1), 0x61
    // (bit 4 toggles about every 15 us), 0xEB (a write is a bus delay of about 1 us) and a
    // card's I/O range.
    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual std::uint16_t in16(std::uint16_t port) = 0;
    virtual std::uint32_t in32(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void out32(std::uint16_t port, std::uint32_t value) = 0;

    // Physical memory. A refused mapping gives null. The window stays owned by the platform
    // and is valid until it is released.
    virtual Window* mapPhysical(std::uint32_t physical, std::uint32_t size) = 0;
    virtual bool unmapPhysical(Window* window) = 0;
    virtual void setDirectAddressing(bool on) = 0;

    // Time: the BIOS tick count (18.2 Hz, wraps to 0 at midnight after 0x1800B0 ticks) and a
    // delay of at least the given number of milliseconds.
    virtual std::uint32_t biosTicks() = 0;
    virtual void delayMilliseconds(unsigned milliseconds) = 0;

    // BIOS video services (interrupt 10h) on display page 0.
    virtual void videoWriteChar(char c, std::uint8_t attribute) = 0;
    virtual void videoGetCursor(std::uint8_t& row, std::uint8_t& column) = 0;
    virtual void videoSetCursor(std::uint8_t row, std::uint8_t column) = 0;

    // Keyboard. A key awaited when none can come ends the run (PlatformStop on Linux).
    virtual int readKey() = 0;
    virtual int readKeyEcho() = 0;
    virtual bool keyWaiting() = 0;

    // Speaker: a tone of the given frequency; 0 stops it.
    virtual void speakerTone(unsigned hertz) = 0;

    // Standard output.
    virtual void consoleWrite(std::string_view text) = 0;
    virtual void consoleFlush() = 0;

    // Whether the user has asked the run to stop (on Linux: an interrupt, termination,
    // hang-up or quit signal is waiting). The request is held, never acted on by the
    // platform: the program asks only at the points where stopping leaves every card sound,
    // before a part is erased and after it was written and verified.
    virtual bool interruptPending() = 0;

    // The program is about to count changes of the refresh toggle (port 0x61 bit 4) for a
    // wait of its own: a platform that rebuilds the toggle from a clock begins the toggle's
    // phase there. Not a bus access; real toggles and the simulator's ignore it.
    virtual void refreshWaitBegins() {}

    // Whether the user asked for the fast mode (the executables' --fast): the erase and
    // program routines wait for the part by its own status instead of their fixed waits.
    virtual bool fastMode() { return false; }

    // The operating system's driver bound to a PCI function, empty when none holds it (and
    // on a machine that has no such thing). A card a driver holds is not the program's to
    // touch; a snapshot of the machine says so instead of reading it.
    virtual std::string boundDriver(std::uint8_t /*bus*/, std::uint8_t /*devfn*/) { return {}; }

    // Asked right before a part is erased or written (beside interruptPending): keep a backup
    // of its whole contents (read through part.reader now), and name it on standard error.
    // True when it was kept or no backup is wanted; false, with why in whyNot, when it could
    // not be kept whole: the program then stops before the erase. A platform that keeps none
    // needs nothing here.
    virtual bool keepBackup(const PartToBackUp& part, std::string& whyNot) {
        (void)part;
        (void)whyNot;
        return true;
    }

    // Told while a part is erased or programmed: what, and how many of its bytes are done;
    // Finished when the command is past it, whichever way it ended. The platform shows it its
    // own way (or not at all), never on standard output.
    virtual void flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total) {
        (void)activity;
        (void)done;
        (void)total;
    }
};

}  // namespace vorlex

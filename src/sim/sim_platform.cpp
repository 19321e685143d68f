#include "sim/sim_platform.h"

namespace vorlex::sim {

namespace {
constexpr std::uint16_t kSystemControlPortB = 0x61;  // its bit 4 is the refresh toggle the waits poll
}  // namespace

// A view of physical memory owned by the platform's windows_. It holds no bytes itself: offsets
// are added to physical_ and the machine does the access, after check has let it through.
class SimPlatform::SimWindow : public Window {
public:
    SimWindow(SimPlatform& owner, std::uint32_t physical, std::uint32_t size)
        : owner_(owner), physical_(physical), size_(size) {}

    std::uint8_t read8(std::uint32_t offset) override {
        check(offset, 1);
        return static_cast<std::uint8_t>(owner_.machine_.memoryRead(physical_ + offset, 1));
    }
    void write8(std::uint32_t offset, std::uint8_t value) override {
        check(offset, 1);
        owner_.machine_.memoryWrite(physical_ + offset, 1, value);
    }
    std::uint32_t read32(std::uint32_t offset) override {
        check(offset, 4);
        return owner_.machine_.memoryRead(physical_ + offset, 4);
    }
    void write32(std::uint32_t offset, std::uint32_t value) override {
        check(offset, 4);
        owner_.machine_.memoryWrite(physical_ + offset, 4, value);
    }
    // A flat host with base address 0: linear addresses are the physical ones.
    std::uint32_t linearAddress() const override { return physical_; }
    std::uint32_t size() const override { return size_; }

    // Set by unmapPhysical and never cleared, so a window cannot come back to life; mapping the
    // range again makes a new one.
    bool released = false;

private:
    // Throws unless the window is still mapped, direct addressing is on and the whole access lies
    // inside. The bounds test subtracts instead of adding, since offset + width could wrap in 32
    // bits. In a window of 0x10000 bytes, a 4-byte access at 0xfffe leaves 0x10000 - 0xfffe = 2
    // bytes and is stopped.
    void check(std::uint32_t offset, std::uint32_t width) const {
        if (released)
            throw SimulationStop{kStatusProgramFault,
                                 format("the program used the window at 0x%08x after releasing it", physical_)};
        if (!owner_.directAddressing_)
            throw SimulationStop{kStatusProgramFault,
                                 format("the program used the window at 0x%08x with direct addressing off", physical_)};
        if (offset >= size_ || size_ - offset < width)
            throw SimulationStop{kStatusProgramFault,
                                 format("the program accessed offset 0x%x outside the window of 0x%x bytes at 0x%08x",
                                        offset, size_, physical_)};
    }

    SimPlatform& owner_;
    std::uint32_t physical_;
    std::uint32_t size_;
};

SimPlatform::SimPlatform(Machine& machine, Terminal& terminal) : machine_(machine), terminal_(terminal) {}

// Without a front end there is nothing to keep a backup and the answer is true, so the flash may
// go on. The time handed over is startUtc_ plus whole virtual seconds: 2500000 microseconds count
// as 2. The trace gets its event only when the backup was kept.
bool SimPlatform::keepBackup(const PartToBackUp& part, std::string& whyNot) {
    if (frontEnd_ == nullptr) return true;
    constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
    const auto elapsedSeconds = static_cast<std::time_t>(machine_.clock().microseconds() / kMicrosecondsPerSecond);
    terminal_.flush();
    if (!frontEnd_->keepBackup(part, startUtc_ + elapsedSeconds, whyNot)) return false;
    machine_.trace().event("backup");
    return true;
}

void SimPlatform::flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total) {
    if (frontEnd_ == nullptr) return;
    // What the program printed comes first, so the line stands below it.
    terminal_.flush();
    // The refresh helper is told of each line shown, with the same virtual clock that refreshErase
    // later asks it about.
    eraseRefresh_.shown(activity, done, total, machine_.clock().microseconds());
    frontEnd_->flashProgress(activity, done, total, machine_.clock().microseconds());
}

// Goes back through flashProgress, so a redrawn line is recorded like a first one and the next is
// timed from there.
void SimPlatform::refreshErase() {
    if (eraseRefresh_.due(machine_.clock().microseconds()))
        flashProgress(FlashActivity::Erasing, 0, eraseRefresh_.total());
}

// Defined here and not in the header because destroying windows_ needs the complete SimWindow,
// which the header only declares.
SimPlatform::~SimPlatform() = default;

std::uint8_t SimPlatform::pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId,
                                        std::uint16_t index, std::uint16_t& busDevFn) {
    return machine_.findDevice(deviceId, vendorId, index, busDevFn) ? vorlex::kPciSuccessful
                                                                     : vorlex::kPciDeviceNotFound;
}

// The width is tested first, so the remainder is never taken by zero. Register 6 is good for width
// 2 but not for width 4, where 6 % 4 is 2.
bool SimPlatform::validAlignment(std::uint8_t reg, int width) const {
    return (width == 1 || width == 2 || width == 4) && reg % width == 0;
}

std::uint8_t SimPlatform::pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                        int width, std::uint32_t& value) {
    // A misaligned request never reaches the machine's configuration space and leaves value
    // untouched, but is still charged the cost of an access.
    if (!validAlignment(reg, width)) {
        machine_.cost(kCosts.configAccess);
        return vorlex::kPciBadRegisterNumber;
    }
    value = machine_.configRead(bus, devfn, reg, width);
    return vorlex::kPciSuccessful;
}

std::uint8_t SimPlatform::pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                         int width, std::uint32_t value) {
    if (!validAlignment(reg, width)) {
        machine_.cost(kCosts.configAccess);
        return vorlex::kPciBadRegisterNumber;
    }
    machine_.configWrite(bus, devfn, reg, width, value);
    return vorlex::kPciSuccessful;
}

std::uint8_t SimPlatform::in8(std::uint16_t port) {
    // The waits read the refresh toggle: an erase's line keeps its time moving meanwhile.
    if (eraseRefresh_.erasing() && port == kSystemControlPortB) refreshErase();
    return static_cast<std::uint8_t>(machine_.portRead(port, 1));
}
std::uint16_t SimPlatform::in16(std::uint16_t port) {
    return static_cast<std::uint16_t>(machine_.portRead(port, 2));
}
std::uint32_t SimPlatform::in32(std::uint16_t port) { return machine_.portRead(port, 4); }
void SimPlatform::out8(std::uint16_t port, std::uint8_t value) { machine_.portWrite(port, 1, value); }
void SimPlatform::out16(std::uint16_t port, std::uint16_t value) { machine_.portWrite(port, 2, value); }
void SimPlatform::out32(std::uint16_t port, std::uint32_t value) { machine_.portWrite(port, 4, value); }

// Gives null for an empty range, one that passes the 4 GiB limit or one the machine refuses. The
// sum is made in 64 bits so that it cannot wrap: 0xfffc0000 + 0x40000 is exactly 0x100000000 and
// is allowed, one byte more is not.
Window* SimPlatform::mapPhysical(std::uint32_t physical, std::uint32_t size) {
    if (size == 0 || physical + static_cast<std::uint64_t>(size) > 0x100000000ULL) return nullptr;
    if (machine_.refusesMapping(physical, size)) return nullptr;
    windows_.push_back(std::make_unique<SimWindow>(*this, physical, size));
    return windows_.back().get();
}

// Only marks the window, keeping the object so that a late access meets check instead of freed
// memory. A null pointer, an unknown window or a second release gives false.
bool SimPlatform::unmapPhysical(Window* window) {
    for (auto& w : windows_) {
        if (w.get() == window && !w->released) {
            w->released = true;
            return true;
        }
    }
    return false;
}

// Destroys the marked windows; from here on a pointer kept to one of them dangles.
void SimPlatform::forgetReleasedWindows() {
    std::erase_if(windows_, [](const std::unique_ptr<SimWindow>& w) { return w->released; });
}

std::size_t SimPlatform::liveWindows() const {
    std::size_t live = 0;
    for (const auto& w : windows_) live += w->released ? 0 : 1;
    return live;
}

void SimPlatform::delayMilliseconds(unsigned milliseconds) {
    constexpr std::uint64_t kNanosecondsPerMillisecond = 1000000;
    machine_.passTime(static_cast<std::uint64_t>(milliseconds) * kNanosecondsPerMillisecond);
}

void SimPlatform::videoWriteChar(char c, std::uint8_t attribute) {
    // The cast keeps a character above 0x7f at two digits where char is signed. The attribute goes
    // to the trace alone, and the stored cursor does not move.
    machine_.trace().event(format("banner 0x%02x 0x%02x", static_cast<unsigned char>(c), attribute));
    terminal_.write(std::string_view(&c, 1));
}

void SimPlatform::videoGetCursor(std::uint8_t& row, std::uint8_t& column) {
    row = cursorRow_;
    column = cursorColumn_;
}

void SimPlatform::videoSetCursor(std::uint8_t row, std::uint8_t column) {
    cursorRow_ = row;
    cursorColumn_ = column;
}

// Pending from the set time inclusive: with 1500 it is false at 1499 and true at 1500 and after.
// interruptSeen_ keeps the trace to one line however often the program polls.
bool SimPlatform::interruptPending() {
    if (!interruptAt_ || machine_.clock().microseconds() < *interruptAt_) return false;
    if (!interruptSeen_) machine_.trace().event("interrupt seen");
    interruptSeen_ = true;
    return true;
}

int SimPlatform::readKey() {
    // The prompt must be on the screen before the read can block.
    terminal_.flush();
    const auto key = terminal_.nextKey();
    if (!key)
        throw SimulationStop{kStatusKeysEnded,
                             "the program waits for a key and standard input has no more"};
    machine_.trace().event(format("key 0x%02x", *key));
    return *key;
}

int SimPlatform::readKeyEcho() {
    const int key = readKey();
    const char c = static_cast<char>(key);
    terminal_.write(std::string_view(&c, 1));
    return key;
}

// A tone is traced when the next call ends it, stamped with its start and followed by its length
// in milliseconds. Started at 2000000 ns with 1000 Hz and ended at 52000000 ns, it gives "2000
// tone 1000 50", which may stand below events of a later time.
void SimPlatform::speakerTone(unsigned hertz) {
    const std::uint64_t now = machine_.clock().nanoseconds();
    if (toneHertz_ != 0) {
        machine_.trace().eventAt(toneStartNs_ / 1000,
                                 format("tone %u %llu", toneHertz_,
                                        static_cast<unsigned long long>((now - toneStartNs_) / 1000000)));
    }
    toneHertz_ = hertz;
    toneStartNs_ = now;
}

}  // namespace vorlex::sim

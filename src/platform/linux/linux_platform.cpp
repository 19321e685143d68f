#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

namespace vorlex::linuxhw {
namespace {

constexpr std::uint16_t kSystemControlPortB = 0x61;
constexpr std::uint16_t kBusDelayPort = 0xEB;
// The clock option counts nanoseconds while the front end and the erase refresh take microseconds:
// 2,500,000 becomes 2500.
constexpr std::uint64_t kNanosecondsPerMicrosecond = 1000;
// Offset of the expansion ROM base address register in a type-0 configuration header.
constexpr std::uint8_t kRegRomBase = 0x30;
// The whole type-0 header and the capability area after it: what the program reads.
constexpr unsigned kConfigHeaderBytes = 256;
// A configuration read that no device answers gives all ones. A real ROM base register has
// reserved zero bits, so it cannot hold this value.
constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;
constexpr int kStatusInputEnded = 1;  // the program's status for a run it could not finish

// What an empty bus returns for an access of this many bytes: width 1 gives (1 << 8) - 1 = 0xFF
// and width 2 gives 0xFFFF. Width 4 is handled apart because shifting a 32-bit value by 32 is
// undefined.
std::uint32_t allOnes(int width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * static_cast<unsigned>(width))) - 1;
}

// `digits` is a minimum, filled with zeros: 0xEB with 4 digits prints as 0x00eb, and a longer
// value still prints in full. The buffer holds the prefix, 16 digits and the terminator.
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of zero. No value means the file did not open; an empty file gives an empty string.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds the prefix and line feed that callers of `refuse` leave out.
void reportToStandardError(const std::string& line) {
    std::fprintf(stderr, "vorlex: %s\n", line.c_str());
    std::fflush(stderr);
}

// Starts with its own semicolon so that it can be appended to a finished sentence. Errors other
// than the two permission ones, including 0 for none recorded, add nothing.
std::string restrictedHint(int error) {
    if (error == EPERM || error == EACCES)
        return "; the kernel restricts this access: boot it with iomem=relaxed and without "
               "lockdown, then run vorlex again";
    return "";
}

// Failure here does not stop `open`: the reason travels inside the map to the write policy.
MemoryMap readMemoryMap(const std::string& path) {
    MemoryMap map;
    const auto text = readSmallFile(path);
    if (!text) {
        map.whyNot = path + " cannot be read (" + std::strerror(errno) + ")";
        return map;
    }
    map.entries = parseIomem(*text);
    if (!map.entries) map.whyNot = path + " shows no addresses vorlex can read";
    return map;
}

}  // namespace

std::string heldByDriverMessage(const SysfsTree& tree, const PciFunctionAddress& function,
                                const std::string& driver) {
    return sysfsName(function) + " is held by the kernel driver \"" + driver +
           "\", and flashing beside a live driver can crash the machine or the card, so vorlex "
           "leaves it alone; stop what uses the card (desktop, console), unbind it with '" +
           tree.unbindCommand(function, driver) + "' and run vorlex again";
}

// For "none [integrity] confidentiality" the brackets stand at 5 and 15, so the 9 characters from
// 6 are returned: "integrity". Text without a bracketed word counts as "none".
std::string lockdownMode(const std::string& text) {
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return "none";
    return text.substr(open + 1, close - open - 1);
}

std::unique_ptr<LinuxPlatform> LinuxPlatform::open(LinuxPlatformOptions options,
                                                   std::string& whyNot) {
    // Before anything is read: a second run stops here while the first works on a card.
    auto lock = RunLock::take(options.lockDirectory, whyNot);
    if (!lock) return nullptr;

    if (const auto text = readSmallFile(options.lockdownFile)) {
        const std::string mode = lockdownMode(*text);
        if (mode != "none") {
            whyNot = "the kernel is locked down (" + mode +
                     "), which forbids programs to reach a card's registers and ROM; boot "
                     "without lockdown (with Secure Boot on it is usually implied) to flash";
            return nullptr;
        }
    }

    std::string problem;
    auto backend = LibpciBackend::open(options.pciRoot, problem);
    if (!backend) {
        whyNot = problem + "; run vorlex as root on a Linux kernel with sysfs at /sys";
        return nullptr;
    }

    SysfsTree tree(options.pciRoot);
    std::vector<FunctionResources> functions;
    std::vector<FunctionIdentity> identities;
    for (const PciFunctionAddress& address : backend->functions()) {
        std::array<std::uint8_t, kConfigHeaderBytes> header{};
        if (!backend->read(address, 0, header)) {
            const std::string& said = backend->lastProblem();
            whyNot = "cannot read the configuration space of " + sysfsName(address) +
                     (said.empty() ? std::string() : " (" + said + ")") +
                     "; the kernel shows all of it only to root: run vorlex as root";
            return nullptr;
        }
        functions.push_back({address, tree.resources(address).value_or(std::vector<Resource>{})});
        identities.push_back({address,
                              static_cast<std::uint16_t>(header[kRegVendorId] | header[kRegVendorId + 1] << 8),
                              header[kRegBaseClass], header[kRegSubClass], functions.back().resources});
    }

    const int memoryFd = ::open(options.memoryDevice.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (memoryFd < 0) {
        const int error = errno;
        whyNot = "cannot open " + options.memoryDevice + " (" + std::strerror(error) +
                 "), through which vorlex reaches a card's expansion ROM; run it as root on a "
                 "kernel that has it (CONFIG_DEVMEM)" + restrictedHint(error);
        return nullptr;
    }
    MemoryMap memoryMap = readMemoryMap(options.iomemFile);
    return std::unique_ptr<LinuxPlatform>(new LinuxPlatform(std::move(options), std::move(*lock), std::move(backend),
                                                            std::move(functions), std::move(identities),
                                                            std::move(memoryMap), memoryFd));
}

// Members are initialised in the order the class declares them, and this list relies on it:
// `options_` is filled before others read it, `backend_` exists before the policy and `config_`
// are built on it, and `config_` exists before `configPorts_`. Moving a declaration in the header
// can break this.
LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options, RunLock lock, std::unique_ptr<LibpciBackend> backend,
                             std::vector<FunctionResources> functions, std::vector<FunctionIdentity> identities,
                             MemoryMap memoryMap, int memoryFd)
    : options_(std::move(options)),
      lock_(std::move(lock)),
      tree_(options_.pciRoot),
      backend_(std::move(backend)),
      functions_(std::move(functions)),
      writePolicy_(*backend_, std::move(identities), std::move(memoryMap),
                   [this](const std::string& line) { refuse(line); }),
      config_(*backend_,
              [this](const PciFunctionAddress& f, unsigned reg, int width, std::uint32_t value) {
                  // `configPorts_` is built on this same `config_`, so the PCI BIOS calls and the
                  // configuration ports share one write check.
                  return configWriteAllowed(f, reg, width, value);
              }),
      configPorts_(config_),
      memoryFd_(memoryFd),
      time_(options_.clock),
      keys_(options_.inputFd),
      console_(options_.outputFd,
               options_.terminalOutput.value_or(::isatty(options_.outputFd) == 1)),
      speaker_(options_.speakerConsoles) {
    // `refuse` calls the reporter without testing it, so it must not stay empty.
    if (!options_.report) options_.report = reportToStandardError;
}

// Pending output is written first, then the windows are unmapped, then the cached I/O files and
// the memory device are closed. Pointers from `mapPhysical` end here.
LinuxPlatform::~LinuxPlatform() {
    console_.flush();
    windows_.clear();
    for (const auto& [resource, fd] : ioFiles_) ::close(fd);
    ::close(memoryFd_);
}

// Without a front end there is nobody to keep a backup, and the answer is success so that the
// flash may go on.
bool LinuxPlatform::keepBackup(const PartToBackUp& part, std::string& whyNot) {
    if (options_.frontEnd == nullptr) return true;
    console_.flush();
    return options_.frontEnd->keepBackup(part, std::time(nullptr), whyNot);
}

void LinuxPlatform::flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total) {
    if (options_.frontEnd == nullptr) return;
    // What the program printed comes first, so the line stands below it.
    console_.flush();
    const std::uint64_t now = options_.clock() / kNanosecondsPerMicrosecond;
    // Recording what was shown, and when, is what lets `refreshErase` tell later whether the line
    // is due again.
    eraseRefresh_.shown(activity, done, total, now);
    options_.frontEnd->flashProgress(activity, done, total, now);
}

// Called from the reads a program polls during an erase, port 0x61 and the BIOS tick count.
// Redrawing through `flashProgress` also records the new time, so the next redraw is measured from
// this one.
void LinuxPlatform::refreshErase() {
    if (eraseRefresh_.due(options_.clock() / kNanosecondsPerMicrosecond))
        flashProgress(FlashActivity::Erasing, 0, eraseRefresh_.total());
}

void LinuxPlatform::refuse(const std::string& line) {
    // What the program printed so far comes first, so the line stands where it happened.
    console_.flush();
    options_.report(line);
}

// `insert` reports true only for a port not yet in the set, so a loop polling one port a thousand
// times yields one line. Reads and writes share the set, whatever the reason for the refusal.
void LinuxPlatform::refusePortOnce(std::uint16_t port, const std::string& line) {
    if (toldPorts_.insert(port).second) refuse(line);
}

bool LinuxPlatform::configWriteAllowed(const PciFunctionAddress& function, unsigned reg, int width,
                                       std::uint32_t value) {
    // A device the program does not drive is named as such, not as one to unbind.
    if (!writePolicy_.mayWriteTo(function)) return false;
    if (heldByDriver(function)) return false;
    // The register and value are judged only once the function is known to be driven by the
    // program and free of a kernel driver.
    return writePolicy_.allow(function, reg, width, value);
}

// The driver is looked up on each call and the answer is not kept here; only the fact that the
// user was told is remembered.
bool LinuxPlatform::heldByDriver(const PciFunctionAddress& function, bool alwaysTell) {
    const auto driver = tree_.boundDriver(function);
    if (!driver || *driver == kHarmlessDriver) return false;
    // The insert must stand first: with the operands swapped, `alwaysTell` would skip it and a
    // later ordinary access would tell the same thing again.
    if (toldHeld_.insert(function).second || alwaysTell)
        refuse(heldByDriverMessage(tree_, function, *driver));
    return true;
}

// `devfn` packs the device number above three function bits: 0x1A is device 3, function 2. Unlike
// `heldByDriver` this reports nothing; an empty string means no driver or only the stub.
std::string LinuxPlatform::boundDriver(std::uint8_t bus, std::uint8_t devfn) {
    constexpr int kDeviceShift = 3;
    constexpr std::uint8_t kFunctionBits = 0x7;
    const PciFunctionAddress function{bus, static_cast<std::uint8_t>(devfn >> kDeviceShift),
                                      static_cast<std::uint8_t>(devfn & kFunctionBits)};
    const auto driver = tree_.boundDriver(function);
    if (!driver || *driver == kHarmlessDriver) return {};
    return *driver;
}

// PCI BIOS.

std::uint8_t LinuxPlatform::pciFindDevice(std::uint16_t deviceId, std::uint16_t vendorId,
                                          std::uint16_t index, std::uint16_t& busDevFn) {
    return config_.findDevice(deviceId, vendorId, index, busDevFn);
}

std::uint8_t LinuxPlatform::pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                          int width, std::uint32_t& value) {
    return config_.read(bus, devfn, reg, width, value);
}

// No check is made here, since the one for writes was handed to `config_` at construction.
std::uint8_t LinuxPlatform::pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg,
                                           int width, std::uint32_t value) {
    return config_.write(bus, devfn, reg, width, value);
}

// Ports.

std::uint8_t LinuxPlatform::in8(std::uint16_t port) {
    return static_cast<std::uint8_t>(portRead(port, 1));
}
std::uint16_t LinuxPlatform::in16(std::uint16_t port) {
    return static_cast<std::uint16_t>(portRead(port, 2));
}
std::uint32_t LinuxPlatform::in32(std::uint16_t port) { return portRead(port, 4); }
void LinuxPlatform::out8(std::uint16_t port, std::uint8_t value) { portWrite(port, 1, value); }
void LinuxPlatform::out16(std::uint16_t port, std::uint16_t value) { portWrite(port, 2, value); }
void LinuxPlatform::out32(std::uint16_t port, std::uint32_t value) { portWrite(port, 4, value); }

// Ports answered in software are sorted out first; whatever remains is looked up among the cards'
// I/O ranges.
std::uint32_t LinuxPlatform::portRead(std::uint16_t port, int width) {
    if (port == kSystemControlPortB) {
        // The waits read the refresh toggle: an erase's line keeps its time moving meanwhile.
        if (eraseRefresh_.erasing()) refreshErase();
        // The flag is cleared as it is read, so only the first read after `refreshWaitBegins`
        // starts a new run of the toggle. A read wider than a byte uses it up too.
        const bool waitBegins = std::exchange(refreshWaitBegun_, false);
        return width == 1 ? time_.systemControlPortB(waitBegins) : allOnes(width);
    }
    if (ConfigPorts::serves(port)) return configPorts_.read(port, width);
    // Port 0xEB is only ever written, as a delay; nothing answers a read.
    if (port == kBusDelayPort) return allOnes(width);
    return cardPortRead(port, width);
}

void LinuxPlatform::portWrite(std::uint16_t port, int width, std::uint32_t value) {
    if (ConfigPorts::serves(port)) return configPorts_.write(port, width, value);
    // Port 0x61 also gates the speaker and the timer, which belong to the kernel; tones go
    // through the console instead, so writes to it are dropped.
    if (port == kSystemControlPortB) return;
    // The value is ignored: a write here only costs the time a slow bus cycle would take.
    if (port == kBusDelayPort) return time_.busDelay();
    cardPortWrite(port, width, value);
}

// Files are opened on first use and kept by function and BAR index until the destructor. A failure
// returns -1 and is not stored, so the next access tries again, and errno is left for the caller's
// message.
int LinuxPlatform::ioResourceFile(const RangeOwner& owner) {
    const auto key = std::make_pair(owner.function, owner.index);
    if (const auto found = ioFiles_.find(key); found != ioFiles_.end()) return found->second;
    const std::string path = tree_.resourceFile(owner.function, owner.index);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ioFiles_[key] = fd;
    return fd;
}

// Checked before the driver test, so that a card the program does not drive is never reported as
// one to unbind.
bool LinuxPlatform::drivenPort(const RangeOwner& owner, std::uint16_t port) {
    if (writePolicy_.drives(owner.function)) return true;
    refusePortOnce(port, writePolicy_.notDrivenLine(owner.function, "its port " + hex(port, 4) +
                                                                       " reads all ones and is never written"));
    return false;
}

// Each refusal returns all ones, as an empty bus would, so the program carries on with a value it
// can recognise.
std::uint32_t LinuxPlatform::cardPortRead(std::uint16_t port, int width) {
    const auto owner = findIoOwner(functions_, port);
    // The whole access must fit, not just its first byte: in a range of 0x100 bytes, 4 bytes at
    // offset 0xFC end exactly at the limit, while at 0xFE they would reach 0x102 and are refused.
    if (!owner || owner->offsetOf(port) + static_cast<unsigned>(width) > owner->size) {
        refusePortOnce(port, "port " + hex(port, 4) +
                                 " lies in no card's I/O range; it reads all ones and is never "
                                 "written");
        return allOnes(width);
    }
    if (!drivenPort(*owner, port)) return allOnes(width);
    if (heldByDriver(owner->function)) return allOnes(width);
    const int fd = ioResourceFile(*owner);
    std::array<std::uint8_t, 4> bytes{};
    const auto count = static_cast<std::size_t>(width);
    // The resource file is addressed from the start of the BAR, not by port number. One call moves
    // the full width, which the kernel turns into one port access of that size; separate bytes
    // would reach the card as several. A short count is treated as failure.
    if (fd < 0 || ::pread(fd, bytes.data(), count, static_cast<off_t>(owner->offsetOf(port))) !=
                      static_cast<ssize_t>(count)) {
        refusePortOnce(port, "the kernel refused to read port " + hex(port, 4) + " of " +
                                 sysfsName(owner->function) + " (" + std::strerror(errno) +
                                 "); it reads all ones");
        return allOnes(width);
    }
    std::uint32_t value = 0;
    // Builds the value from the highest byte down, as ports are little-endian: bytes 0x34, 0x12
    // give 0x12, then 0x1234.
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// Passes the same checks in the same order as `cardPortRead`, but a refused write is simply
// dropped. If the port was already reported on a read, it is dropped silently.
void LinuxPlatform::cardPortWrite(std::uint16_t port, int width, std::uint32_t value) {
    const auto owner = findIoOwner(functions_, port);
    if (!owner || owner->offsetOf(port) + static_cast<unsigned>(width) > owner->size) {
        refusePortOnce(port, "port " + hex(port, 4) +
                                 " lies in no card's I/O range; it reads all ones and is never "
                                 "written");
        return;
    }
    if (!drivenPort(*owner, port)) return;
    if (heldByDriver(owner->function)) return;
    const int fd = ioResourceFile(*owner);
    std::array<std::uint8_t, 4> bytes{};
    const auto count = static_cast<std::size_t>(width);
    // Low byte first, the reverse of the read: 0x1234 is laid out as 0x34, 0x12.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (fd < 0 || ::pwrite(fd, bytes.data(), count, static_cast<off_t>(owner->offsetOf(port))) !=
                      static_cast<ssize_t>(count)) {
        refusePortOnce(port, "the kernel refused to write port " + hex(port, 4) + " of " +
                                 sysfsName(owner->function) + " (" + std::strerror(errno) +
                                 "); the write is lost");
    }
}

// Physical memory.

std::unique_ptr<FileMapping> LinuxPlatform::mapRange(const RangeOwner& owner,
                                                     std::uint64_t physical, std::uint32_t size) {
    const std::uint64_t offset = owner.offsetOf(physical);
    // The mapping stops at the end of the owner's range even if more was asked for. With a range
    // of 0x1000, offset 0xF00 and size 0x200, only 0x100 bytes are mapped. The caller has found
    // that `physical` lies in the range, so the subtraction cannot wrap.
    const auto backed = static_cast<std::size_t>(std::min<std::uint64_t>(size, owner.size - offset));
    const bool rom = owner.index == kRomResourceIndex;
    const std::string path = rom ? options_.memoryDevice : tree_.resourceFile(owner.function, owner.index);
    std::string why;
    int error = 0;
    std::unique_ptr<FileMapping> mapping;
    if (rom) {
        // /dev/mem is addressed by the physical address itself.
        mapping = FileMapping::create(memoryFd_, physical, backed, why, error);
    } else {
        const int fd = ::open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            why = std::strerror(error);
        } else {
            // A BAR's resource file starts at the BAR itself, so this takes the offset within it
            // where the ROM case takes the physical address.
            mapping = FileMapping::create(fd, offset, backed, why, error);
            // The mapping keeps what it needs of the file.
            ::close(fd);
        }
    }
    if (!mapping) {
        refuse("the kernel refused to map " + hex(physical, 8) + " of " + sysfsName(owner.function) +
               " through " + path + " (" + why + ")" + restrictedHint(error));
    }
    return mapping;
}

// The checks run from owner to driven to held to misplaced, and nothing is mapped until all have
// passed. Null means refused.
Window* LinuxPlatform::mapPhysical(std::uint32_t physical, std::uint32_t size) {
    if (size == 0) {
        refuse("a window of no bytes at " + hex(physical, 8) + " was asked for; nothing is mapped");
        return nullptr;
    }
    // Lets the owner lookup read a function's ROM base register through `config_` when it needs
    // it, instead of relying on the headers read in `open`. No value stands for a failed read or
    // an absent device.
    const RomBaseReader romBase = [this](const PciFunctionAddress& f) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        if (config_.read(f.bus, f.devfn(), kRegRomBase, 4, value) != kPciSuccessful) return std::nullopt;
        if (value == kNoDevice) return std::nullopt;
        return value;
    };
    const auto owner = findMemoryOwner(functions_, physical, romBase);
    if (!owner) {
        refuse("no card's BAR or expansion ROM holds physical address " + hex(physical, 8) +
               "; vorlex maps only a device's own ranges, never other memory");
        return nullptr;
    }
    // Another device's registers or memory are never reached, whatever the program asks.
    if (!writePolicy_.drives(owner->function)) {
        refuse(writePolicy_.notDrivenLine(owner->function, "its range at " + hex(physical, 8) +
                                                               " is not mapped"));
        return nullptr;
    }
    // Every refused mapping says why, even when the card's other accesses were told.
    if (heldByDriver(owner->function, true)) return nullptr;
    // Its ranges are not where the program believes; the refused write that left them so
    // has said why.
    if (writePolicy_.misplaced(owner->function)) return nullptr;
    auto mapping = mapRange(*owner, physical, size);
    if (!mapping) return nullptr;
    // The window is given the full size asked for, though the mapping behind it may be shorter
    // where the range ends.
    windows_.push_back(std::make_unique<PhysicalWindow>(physical, size, std::move(mapping)));
    // `windows_` keeps ownership. When the vector grows it moves the owning pointers and not the
    // windows, so this address holds until `unmapPhysical` or the destructor.
    return windows_.back().get();
}

// The pointer is only compared, never followed, so a null, unknown or already unmapped window just
// gives false.
bool LinuxPlatform::unmapPhysical(Window* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->get() == window) {
            windows_.erase(it);
            return true;
        }
    }
    return false;
}

// Screen.

void LinuxPlatform::videoWriteChar(char c, std::uint8_t attribute) {
    console_.writeCharWithAttribute(c, attribute);
}

void LinuxPlatform::videoGetCursor(std::uint8_t& row, std::uint8_t& column) {
    console_.cursor(row, column);
}

void LinuxPlatform::videoSetCursor(std::uint8_t row, std::uint8_t column) {
    console_.setCursor(row, column);
}

// Keyboard.

int LinuxPlatform::readKey() {
    // A prompt still in the buffer must be on screen before the wait for a key begins.
    console_.flush();
    const auto key = keys_.next();
    if (!key) {
        // Waiting on would wait forever; ending the run puts back what it changed.
        refuse("standard input ended while the program was waiting for a key");
        throw PlatformStop{kStatusInputEnded};
    }
    return *key;
}

// The caller gets the whole key value, while the echo writes its low byte. The flush makes it
// appear at once and not at the next read.
int LinuxPlatform::readKeyEcho() {
    const int key = readKey();
    const char c = static_cast<char>(key);
    console_.write(std::string_view(&c, 1));
    console_.flush();
    return key;
}

// Only asks whether a key is there; unlike `readKey` it neither takes one nor flushes the output.
bool LinuxPlatform::keyWaiting() { return keys_.waiting(); }

}  // namespace vorlex::linuxhw

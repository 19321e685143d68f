// Runs inside the test guest, on a real kernel with a real ATI display device: checks the
// Linux platform against the kernel's own files and the ROM image the host gave the device.
//
//   guest_probe ROM_FILE
//
// One line a check ("ok NAME" or "FAIL NAME: what was seen"), then "probe: N checks, M
// failed"; the status is 0 only when every check passed. The host reads the lines from the
// guest's serial console.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"

namespace {

namespace fs = std::filesystem;
using vorlex::linuxhw::LinuxPlatform;
using vorlex::linuxhw::LinuxPlatformOptions;

constexpr const char* kDevices = "/sys/bus/pci/devices";
constexpr std::uint16_t kAtiVendor = 0x1002;
constexpr std::uint8_t kRegCommand = 0x04;
constexpr std::uint8_t kRegBar2 = 0x18;
constexpr std::uint8_t kRegRomBase = 0x30;
constexpr std::uint32_t kRomEnable = 0x1;
// The low 11 bits of an expansion ROM base register are not address bits, and bit 0 of them is the
// enable. 0xFFFC0001 masks to address 0xFFFC0000.
constexpr std::uint32_t kRomAddressMask = 0xFFFFF800;
// The low four bits of a memory BAR are type flags and must be cleared before the value is used as
// an address.
constexpr std::uint32_t kMemoryBarAddressMask = 0xFFFFFFF0;
// BIOS_0_SCRATCH: a register of the chip's MMIO aperture that holds what is written.
constexpr std::uint32_t kScratchRegister = 0x10;
constexpr std::uint32_t kScratchPattern = 0x5AA5C33C;
constexpr std::uint32_t kRegisterApertureBytes = 0x4000;
// Ordinary RAM above the first megabyte, which no device decodes.
constexpr std::uint32_t kRamAddress = 0x100000;
// The mask drops the programming interface byte, so 0x030000 and 0x030001 both match
// kDisplayClass, while another display subclass such as 0x038000 does not.
constexpr std::uint32_t kClassMask = 0xFFFF00;
constexpr std::uint32_t kDisplayClass = 0x030000;

// Both counters are changed in check() alone. main prints them at the end and takes the exit
// status from failures.
int checks = 0;
int failures = 0;

// Records one result and returns either way, so a caller that cannot go on after a failure has to
// return by itself. The text in seen is printed only for a failure.
void check(bool passed, const std::string& name, const std::string& seen = {}) {
    ++checks;
    if (passed) {
        std::printf("ok %s\n", name.c_str());
    } else {
        ++failures;
        std::printf("FAIL %s: %s\n", name.c_str(), seen.c_str());
    }
    // Flushed line by line, so the results so far are already out if a later hardware access hangs
    // or kills the program.
    std::fflush(stdout);
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sysfs text looks like "0x1002" with a newline: base 16 accepts the prefix and the conversion
// stops at the line end. A file that cannot be opened gives all ones, which the 16-bit fields keep
// as 0xFFFF.
std::uint32_t hexFile(const fs::path& path) {
    const auto text = readText(path);
    return text ? static_cast<std::uint32_t>(std::stoul(*text, nullptr, 16)) : 0xFFFFFFFF;
}

struct GuestFunction {
    std::string name;  // "0000:01:00.0"
    std::uint8_t bus = 0;
    std::uint8_t devfn = 0;
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint32_t classCode = 0;
    std::string config;  // the kernel's config file, as root reads it
};

// Builds the reference list from the kernel's files alone, without the platform under test, so
// that the two views can be compared.
std::vector<GuestFunction> sysfsFunctions() {
    std::vector<GuestFunction> functions;
    for (const auto& entry : fs::directory_iterator(kDevices)) {
        GuestFunction f;
        f.name = entry.path().filename().string();
        unsigned domain = 0, bus = 0, device = 0, function = 0;
        // The name's four parts are hexadecimal. Functions outside domain 0 are left out because
        // the platform's calls take only a bus and a devfn.
        if (std::sscanf(f.name.c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function) != 4 ||
            domain != 0)
            continue;
        f.bus = static_cast<std::uint8_t>(bus);
        // The device number sits in the upper five bits and the function in the lower three:
        // device 2, function 1 gives 0x11.
        f.devfn = static_cast<std::uint8_t>(device << 3 | function);
        f.vendor = static_cast<std::uint16_t>(hexFile(entry.path() / "vendor"));
        f.device = static_cast<std::uint16_t>(hexFile(entry.path() / "device"));
        f.classCode = hexFile(entry.path() / "class");
        // An unreadable config file becomes an empty string, which checkEnumeration reports as a
        // failed header check because of its length.
        f.config = readText(entry.path() / "config").value_or("");
        functions.push_back(f);
    }
    return functions;
}

// Puts four bytes together with the lowest first, as configuration space stores them: 02 10 50 59
// gives 0x59501002. The caller must make sure that offset + 3 lies inside the string. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t configDword(const std::string& config, unsigned offset) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(config[offset + i])) << (8 * i);
    return value;
}

// Every function the kernel lists is found and reads as its config file says.
void checkEnumeration(LinuxPlatform& platform, const std::vector<GuestFunction>& functions) {
    check(!functions.empty(), "sysfs lists PCI functions");
    for (const GuestFunction& f : functions) {
        std::uint16_t busDevFn = 0;
        bool found = false;
        // Several functions can share one vendor and device ID, so the index steps through the
        // matches until one has this function's own address. At most eight are tried, and the
        // first unsuccessful status ends the search.
        for (std::uint16_t index = 0; index < 8 && !found; ++index) {
            if (platform.pciFindDevice(f.device, f.vendor, index, busDevFn) != vorlex::kPciSuccessful)
                break;
            // The bus is in the high byte and devfn in the low one: 0000:01:00.0 is 0x0100.
            found = busDevFn == (f.bus << 8 | f.devfn);
        }
        check(found, "find " + f.name + " " + hex(f.vendor) + ":" + hex(f.device));

        // The length test comes first because configDword does no bounds check. A string shorter
        // than the 64-byte header skips the loop and fails the check.
        bool same = f.config.size() >= 64;
        std::string seen;
        for (unsigned offset = 0; same && offset < 64; offset += 4) {
            std::uint32_t value = 0;
            const std::uint8_t status =
                platform.pciReadConfig(f.bus, f.devfn, static_cast<std::uint8_t>(offset), 4, value);
            // The first difference clears same, which ends the loop, so seen describes the lowest
            // offset that differs.
            if (status != vorlex::kPciSuccessful || value != configDword(f.config, offset)) {
                same = false;
                seen = "offset " + hex(offset) + " reads " + hex(value) + ", the config file holds " +
                       hex(configDword(f.config, offset));
            }
        }
        check(same, "configuration header of " + f.name, seen);
        std::uint32_t classWord = 0;
        platform.pciReadConfig(f.bus, f.devfn, 0x08, 4, classWord);
        // The dword at offset 8 has the revision in its low byte and the class code in the other
        // three: 0x03000002 shifts to 0x030000, the form of the class file.
        check(classWord >> 8 == f.classCode, "class of " + f.name,
              hex(classWord >> 8) + " against " + hex(f.classCode));
    }
}

// The status is not passed on. The value starts as all ones, which is also what a PCI read gives
// when no device answers.
std::uint32_t readConfig(LinuxPlatform& platform, const GuestFunction& f, std::uint8_t reg) {
    std::uint32_t value = 0xFFFFFFFF;
    platform.pciReadConfig(f.bus, f.devfn, reg, 4, value);
    return value;
}

// A register of BAR 2 written and read back through a window the platform mapped.
void checkRegisterWindow(LinuxPlatform& platform, const GuestFunction& card) {
    const std::uint32_t bar2 = readConfig(platform, card, kRegBar2) & kMemoryBarAddressMask;
    vorlex::Window* registers = platform.mapPhysical(bar2, kRegisterApertureBytes);
    check(registers != nullptr, "map BAR 2 at " + hex(bar2), "refused");
    if (registers == nullptr) return;
    // The old content is kept so that the register can be put back before the window is released.
    const std::uint32_t before = registers->read32(kScratchRegister);
    registers->write32(kScratchRegister, kScratchPattern);
    const std::uint32_t written = registers->read32(kScratchRegister);
    registers->write32(kScratchRegister, before);
    const std::uint32_t after = registers->read32(kScratchRegister);
    // The results are judged only after the register has been restored.
    check(written == kScratchPattern, "scratch register holds what was written", hex(written));
    check(after == before, "scratch register put back", hex(after) + " against " + hex(before));
    check(platform.unmapPhysical(registers), "BAR 2 window released");
}

// The ROM read as the program reads it: the ROM base register enabled at the address the
// kernel assigned, the range mapped, every byte read through the window.
void checkRom(LinuxPlatform& platform, const GuestFunction& card, const std::string& romFile) {
    const auto expected = readText(romFile);
    check(expected && !expected->empty(), "ROM file " + romFile + " readable");
    // An empty file is refused too, since its size becomes the size of the mapping below.
    if (!expected || expected->empty()) return;

    // Only the low half of this dword is the command register. The upper half is the status
    // register, which is left out of the comparison at the end.
    const std::uint32_t command = readConfig(platform, card, kRegCommand) & 0xFFFF;
    const std::uint32_t romBase = readConfig(platform, card, kRegRomBase);
    const std::uint32_t address = romBase & kRomAddressMask;
    check(address != 0, "ROM base register assigned", hex(romBase));
    // The ROM answers at its address only while the enable bit is set, so this has to come before
    // the mapping and the reads.
    platform.pciWriteConfig(card.bus, card.devfn, kRegRomBase, 4, address | kRomEnable);
    const std::uint32_t enabled = readConfig(platform, card, kRegRomBase);
    check(enabled == (address | kRomEnable), "ROM base register enabled", hex(enabled));

    const auto size = static_cast<std::uint32_t>(expected->size());
    vorlex::Window* rom = platform.mapPhysical(address, size);
    check(rom != nullptr, "map the ROM at " + hex(address), "refused");
    if (rom != nullptr) {
        std::uint32_t same = 0;
        // The size stands for "no difference yet", as no valid index can equal it.
        std::uint32_t firstDifference = size;
        for (std::uint32_t i = 0; i < size; ++i) {
            if (rom->read8(i) == static_cast<std::uint8_t>((*expected)[i]))
                ++same;
            else if (firstDifference == size)
                firstDifference = i;
        }
        check(same == size, "ROM reads as the file given to the device",
              std::to_string(same) + " of " + std::to_string(size) + " bytes equal, first difference at " +
                  hex(firstDifference));
        check(platform.unmapPhysical(rom), "ROM window released");
    }
    // Done outside the branch above, so the register gets its original value back, enable bit
    // included, even when the mapping was refused.
    platform.pciWriteConfig(card.bus, card.devfn, kRegRomBase, 4, romBase);
    check(readConfig(platform, card, kRegRomBase) == romBase, "ROM base register put back");
    check((readConfig(platform, card, kRegCommand) & 0xFFFF) == command, "command register as found");
}

// Ranges that are not the card's own are never mapped, and each refusal says why.
void checkRefusals(LinuxPlatform& platform, const std::vector<std::string>& reported,
                   const std::vector<GuestFunction>& functions) {
    // The vector is the one the report callback in main appends to, so its growth across a call
    // shows how many lines the platform reported.
    const std::size_t before = reported.size();
    vorlex::Window* ram = platform.mapPhysical(kRamAddress, 0x1000);
    check(ram == nullptr, "RAM at " + hex(kRamAddress) + " refused", "it was mapped");
    check(reported.size() == before + 1, "RAM refusal says why",
          std::to_string(reported.size() - before) + " lines");
    if (reported.size() > before) std::printf("  said: %s\n", reported.back().c_str());

    // A memory BAR of a device that is not a display controller.
    for (const GuestFunction& f : functions) {
        if ((f.classCode & kClassMask) == kDisplayClass) continue;
        const auto resources = readText(fs::path(kDevices) / f.name / "resource");
        if (!resources) continue;
        std::istringstream lines(*resources);
        std::string line;
        // Each line of a sysfs resource file holds start, end and flags, and the first six lines
        // are the BARs.
        for (int index = 0; index < 6 && std::getline(lines, line); ++index) {
            unsigned long long start = 0, end = 0, flags = 0;
            constexpr unsigned long long kMemoryResource = 0x200;
            if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) continue;
            // An unused BAR reads as zeros and fails the test on its range. Ranges ending above 4
            // GiB are skipped because mapPhysical takes a 32-bit address.
            if (!(flags & kMemoryResource) || end <= start || end > 0xFFFFFFFFull) continue;
            const std::size_t said = reported.size();
            vorlex::Window* other = platform.mapPhysical(static_cast<std::uint32_t>(start), 0x100);
            check(other == nullptr, "BAR " + std::to_string(index) + " of " + f.name + " (" +
                                        hex(f.classCode) + ") refused", "it was mapped");
            // A window mapped against expectation is released, so it does not also upset the count
            // of live windows in main.
            if (other != nullptr) platform.unmapPhysical(other);
            if (reported.size() > said) std::printf("  said: %s\n", reported.back().c_str());
            // One suitable BAR is enough. The failure below is reached only when no function
            // offers one.
            return;
        }
    }
    check(false, "a device other than the display controller has a memory BAR", "none found");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guest_probe ROM_FILE\n");
        return 2;
    }
    // This list must stay alive and unchanged while card points into it.
    const std::vector<GuestFunction> functions = sysfsFunctions();
    std::vector<std::string> reported;
    LinuxPlatformOptions options;
    // The callback holds a reference to reported, which is declared before the platform and
    // therefore outlives it.
    options.report = [&reported](const std::string& line) { reported.push_back(line); };
    std::string whyNot;
    auto platform = LinuxPlatform::open(options, whyNot);
    check(platform != nullptr, "platform opens", whyNot);
    if (platform) {
        checkEnumeration(*platform, functions);
        const GuestFunction* card = nullptr;
        // The loop does not stop at a match, so with several ATI display controllers the last one
        // listed is tested.
        for (const GuestFunction& f : functions)
            if (f.vendor == kAtiVendor && (f.classCode & kClassMask) == kDisplayClass) card = &f;
        check(card != nullptr, "an ATI display controller is there");
        if (card != nullptr) {
            checkRegisterWindow(*platform, *card);
            checkRom(*platform, *card, argv[1]);
        }
        checkRefusals(*platform, reported, functions);
        // Comes after the other checks have released their windows, so a count above zero means
        // that one was left behind.
        check(platform->liveWindows() == 0, "no window left mapped");
    }
    std::printf("probe: %d checks, %d failed\n", checks, failures);
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

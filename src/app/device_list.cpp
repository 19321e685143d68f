#include "app/device_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "app/config_file.h"
#include "app/config_location.h"
#include "nv/nv_device_table.h"
#include "platform/pci_config_space.h"

namespace vorlex {
namespace {

// Vendor detection scans buses 0 to 30, function 0; the ATI path's adapters lie on buses 0 to 7.
constexpr std::uint8_t kLastDetectedBus = 30;
constexpr std::uint8_t kLastAtiAdapterBus = 7;
constexpr const char* kConfigFileName = "quendrix.cfg";
constexpr std::uint64_t kKilobyte = 1024;

// Configuration space is little-endian: bytes 0x34, 0x12 give 0x1234. The caller must make sure
// that at + 1 lies inside the vector.
std::uint16_t word(const std::vector<std::uint8_t>& c, std::size_t at) {
    return static_cast<std::uint16_t>(c[at] | c[at + 1] << 8);
}
std::uint16_t vendorOf(const SurveyedFunction& f) { return word(f.config, kRegVendorId); }
std::uint16_t deviceOf(const SurveyedFunction& f) { return word(f.config, kRegDeviceId); }
bool isDisplay(const SurveyedFunction& f) { return f.config.size() > kRegBaseClass && f.config[kRegBaseClass] == kBaseClassDisplay; }

// The capability vendor detection looks for: "AGP", "PCI Express", "none", or unknown when the
// list lies beyond the bytes that could be read.
std::string linkOf(const SurveyedFunction& f) {
    std::size_t pointer = f.config[kRegCapabilitiesPointer];
    // The step limit ends a damaged list whose pointers form a loop; such a list falls through to
    // "none".
    for (int walked = 0; pointer != 0 && walked < kMaxCapabilities; ++walked) {
        // Both the id and the next pointer must have been read: with 64 bytes, a pointer of 0x40
        // gives 65 >= 64, so the answer is "unknown" rather than "none".
        if (pointer + 1 >= f.config.size()) return "unknown";  // only root reads that far
        const std::uint8_t id = f.config[pointer];
        if (id == kCapAgp) return "AGP";
        if (id == kCapPciExpress) return "PCI Express";
        pointer = f.config[pointer + 1];
    }
    return "none";
}

// Vendor detection's choice: the last display controller with a capability list in its scan;
// qualifying counts them (two make a two-card system).
const SurveyedFunction* detectedCard(const std::vector<const SurveyedFunction*>& functions, int* qualifying = nullptr) {
    const SurveyedFunction* found = nullptr;
    int count = 0;
    for (const SurveyedFunction* f : functions)
        if (f->domain == 0 && f->function == 0 && f->bus <= kLastDetectedBus && isDisplay(*f) &&
            f->config[kRegCapabilitiesPointer] != 0) {
            // There is no break, so a later match replaces an earlier one: with matches on buses 1
            // and 3 of the sorted list, the card on bus 3 is found.
            found = f;
            ++count;
        }
    if (qualifying != nullptr) *qualifying = count;
    return found;
}

// The host for reading quendrix.cfg the program's way. The reader asks nothing of the machine
// (its debug lines are off), so this platform has nothing behind it.
class NoMachine final : public Platform {
public:
    std::uint8_t pciFindDevice(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t&) override { return kPciDeviceNotFound; }
    std::uint8_t pciReadConfig(std::uint8_t, std::uint8_t, std::uint8_t, int, std::uint32_t&) override { return kPciDeviceNotFound; }
    std::uint8_t pciWriteConfig(std::uint8_t, std::uint8_t, std::uint8_t, int, std::uint32_t) override { return kPciDeviceNotFound; }
    // All ones is what a PC bus returns when no device answers a read.
    std::uint8_t in8(std::uint16_t) override { return 0xFF; }
    std::uint16_t in16(std::uint16_t) override { return 0xFFFF; }
    std::uint32_t in32(std::uint16_t) override { return 0xFFFFFFFF; }
    void out8(std::uint16_t, std::uint8_t) override {}
    void out16(std::uint16_t, std::uint16_t) override {}
    void out32(std::uint16_t, std::uint32_t) override {}
    Window* mapPhysical(std::uint32_t, std::uint32_t) override { return nullptr; }
    bool unmapPhysical(Window*) override { return false; }
    void setDirectAddressing(bool) override {}
    // The tick count stands still, so code that loops until it advances would not return on this
    // platform.
    std::uint32_t biosTicks() override { return 0; }
    void delayMilliseconds(unsigned) override {}
    void videoWriteChar(char, std::uint8_t) override {}
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override { row = column = 0; }
    void videoSetCursor(std::uint8_t, std::uint8_t) override {}
    int readKey() override { return 0; }
    int readKeyEcho() override { return 0; }
    bool keyWaiting() override { return false; }
    void speakerTone(unsigned) override {}
    void consoleWrite(std::string_view) override {}
    void consoleFlush() override {}
    bool interruptPending() override { return false; }
};

// The chip entries of the quendrix.cfg the ATI path would read, and which file that is.
struct Configuration {
    std::string source;  // what the listing says about the file
    ConfigState state;
    // Tells a file without chip entries, where this is true and nasic is 0, from no file at all.
    bool read = false;
};

Configuration readConfiguration(const ProgramSetup& setup) {
    Configuration result;
    FileKind kind = FileKind::Regular;
    int error = 0;
    std::string path = kConfigFileName;
    std::FILE* file = openConfigurationFile(path.c_str(), kind, error);
    // The installed copy is tried only when the current directory has no such name. A directory
    // called quendrix.cfg, for example, leaves error at 0 and ends the search there, with its kind
    // reported.
    if (file == nullptr && error == ENOENT && !setup.installedConfiguration.empty()) {
        path = setup.installedConfiguration;
        file = openConfigurationFile(path.c_str(), kind, error);
    }
    if (file == nullptr) {
        result.source = kind != FileKind::Regular ? std::string("not read: ") + path + " is " + fileKindPhrase(kind)
                                                  : "none found (the ATI path stops at \"Error opening quendrix.cfg\")";
        return result;
    }
    NoMachine machine;
    Run run(machine);
    // readconfig stores entries by index and does not grow the tables, so both need their full
    // size before it runs.
    run.config.asicinfo.assign(kMaxAsics, ASICINFO{});
    run.config.rominfo.assign(kMaxRoms, ROMINFO{});
    readconfig(run, file);
    std::fclose(file);
    result.state = std::move(run.config);
    result.read = true;
    result.source = path == kConfigFileName ? "quendrix.cfg in the current directory" : path;
    return result;
}

const ASICINFO* atiEntry(const Configuration& config, std::uint16_t deviceId) {
    for (int i = 0; i < config.state.nasic; ++i) {
        const ASICINFO& a = config.state.asicinfo[static_cast<std::size_t>(i)];
        // readAsic stored the id already masked, so only the device id needs masking here. With
        // idmask 0xFFF0 and id 0x5964 the entry holds 0x5960, and device 0x5961 matches. The first
        // match in file order wins, so a broad mask early in the file hides later entries.
        if ((deviceId & a.idmask) == a.id) return &a;
    }
    return nullptr;
}

// Rows are returned whatever their OK value, so that supportOf can tell an unknown chip from one
// that is known but not searched for.
const TX_PCIDEVINFO* nvidiaRow(std::uint16_t deviceId) {
    for (const TX_PCIDEVINFO& row : device)
        if (row.vendID == kVendorNvidia && row.devID == deviceId) return &row;
    return nullptr;
}

std::string supportOf(const SurveyedFunction& f, const Configuration& config) {
    if (vendorOf(f) == kVendorNvidia) {
        const TX_PCIDEVINFO* row = nvidiaRow(deviceOf(f));
        if (row == nullptr) return "no: not in the NVIDIA chip table";
        if (row->OK != 1) return "no: " + chipName(*row) + " is known but not searched for";
        return "yes: " + chipName(*row);
    }
    if (vendorOf(f) == kVendorAti) {
        if (!config.read) return "no: no quendrix.cfg was read";
        const ASICINFO* entry = atiEntry(config, deviceOf(f));
        if (entry == nullptr) return "no: no chip entry in quendrix.cfg";
        return std::string("yes: ") + entry->desc + " (quendrix.cfg)";
    }
    return "no: neither an ATI nor an NVIDIA chip";
}

// The card the program would work on: vendor detection decides the path; the ATI path's
// commands take the first adapter the configuration covers, the NVIDIA path the first
// chip-table entry present, at its first instance. In a two-card system the NVIDIA program
// command goes on to the second instance of that chip (second).
const SurveyedFunction* pickedCard(const std::vector<const SurveyedFunction*>& functions, const Configuration& config,
                                   const SurveyedFunction*& second) {
    // Cleared first, because several returns below leave it untouched.
    second = nullptr;
    int qualifying = 0;
    const SurveyedFunction* detected = detectedCard(functions, &qualifying);
    if (detected == nullptr) return nullptr;
    // The detected card decides only the path, not the result: with covered ATI cards on buses 1
    // and 3, detection finds bus 3 but the loop returns bus 1. A card on bus 9 can be detected yet
    // not picked, as the adapter limit is 7.
    if (vendorOf(*detected) == kVendorAti) {
        if (!config.read) return nullptr;
        for (const SurveyedFunction* f : functions)
            if (f->domain == 0 && f->function == 0 && f->bus <= kLastAtiAdapterBus && vendorOf(*f) == kVendorAti &&
                atiEntry(config, deviceOf(*f)) != nullptr)
                return f;
        return nullptr;
    }
    if (vendorOf(*detected) == kVendorNvidia) {
        // Table order outranks bus order: if row A comes before row B, an A on bus 2 is picked
        // over a B on bus 1.
        for (const TX_PCIDEVINFO& row : device) {
            if (row.OK != 1 || row.vendID != kVendorNvidia) continue;
            const SurveyedFunction* first = nullptr;
            for (const SurveyedFunction* f : functions) {
                if (f->domain != 0 || vendorOf(*f) != kVendorNvidia || deviceOf(*f) != row.devID) continue;
                if (first == nullptr) {
                    first = f;
                } else {
                    // Needs both two qualifying controllers of whatever vendor and a second
                    // function with this same device id; two different NVIDIA chips give no second
                    // card. The break ignores a third instance.
                    if (qualifying >= 2) second = f;
                    break;
                }
            }
            if (first != nullptr) return first;
        }
    }
    return nullptr;
}

// The usual form, such as 0000:01:00.0, is 12 characters, the width of the address column.
std::string address(const SurveyedFunction& f) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", f.domain, f.bus, f.device, f.function);
    return text;
}

std::string romSize(std::uint64_t size) {
    if (size == 0) return "none";
    char text[24];
    // Whole multiples are shown in KiB and others in bytes, so nothing is rounded: 131072 gives
    // "128 KiB" and 1536 gives "1536 B".
    if (size % kKilobyte == 0) std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(size / kKilobyte));
    else std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(size));
    return text;
}

// The functions whose identifiers could be read (the others are no devices), in bus order.
std::vector<const SurveyedFunction*> readableInBusOrder(const std::vector<SurveyedFunction>& surveyed) {
    std::vector<const SurveyedFunction*> functions;
    for (const SurveyedFunction& f : surveyed)
        if (f.config.size() > kRegCapabilitiesPointer) functions.push_back(&f);
    std::sort(functions.begin(), functions.end(), [](const SurveyedFunction* a, const SurveyedFunction* b) {
        return std::tie(a->domain, a->bus, a->device, a->function) < std::tie(b->domain, b->bus, b->device, b->function);
    });
    return functions;
}

}  // namespace

std::optional<SurveyedFunction> cardTheProgramWouldUse(const std::vector<SurveyedFunction>& surveyed,
                                                       const ProgramSetup& setup) {
    const SurveyedFunction* second = nullptr;
    const SurveyedFunction* picked = pickedCard(readableInBusOrder(surveyed), readConfiguration(setup), second);
    if (picked == nullptr) return std::nullopt;
    return *picked;
}

std::string listDisplayControllers(const std::vector<SurveyedFunction>& surveyed, const ProgramSetup& setup) {
    const std::vector<const SurveyedFunction*> functions = readableInBusOrder(surveyed);
    const Configuration config = readConfiguration(setup);
    const SurveyedFunction* second = nullptr;
    const SurveyedFunction* picked = pickedCard(functions, config, second);

    std::string text = "quendrix.cfg: " + config.source + "\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-12s  %-9s  %-6s  %-11s  %-12s  %-8s  %s\n", "address", "ids", "class", "link",
                  "driver", "ROM BAR", "supported");
    text += line;
    bool any = false;
    for (const SurveyedFunction* f : functions) {
        if (!isDisplay(*f)) continue;
        any = true;
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", vendorOf(*f), deviceOf(*f));
        char classCode[8];
        std::snprintf(classCode, sizeof classCode, "%02x%02x%02x", f->config[kRegClassCode + 2],
                      f->config[kRegClassCode + 1], f->config[kRegClassCode]);
        const std::string driver = !f->driver ? "-" : f->driver->empty() ? "none" : *f->driver;
        std::snprintf(line, sizeof line, "%c %-12s  %-9s  %-6s  %-11s  %-12s  %-8s  %s\n",
                      f == picked ? '*' : f == second ? '+' : ' ',
                      address(*f).c_str(), ids, classCode, linkOf(*f).c_str(), driver.c_str(),
                      romSize(f->romBarSize).c_str(), supportOf(*f, config).c_str());
        text += line;
    }
    if (!any) text += "  (no display controller)\n";
    text += picked != nullptr ? "* the card the program would work on\n" : "The program would work on no card here.\n";
    if (second != nullptr) text += "+ the second card, which -p and -u program after the first\n";
    return text;
}

}  // namespace vorlex

#include "sim/machine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/bounded_read.h"
#include "sim/machine_file_rom_path.h"
#include "sim/part_catalogue.h"
#include "sim/rom_file_lock.h"

namespace vorlex::sim {
namespace {

using nlohmann::json;

// Inclusive limits, passed to number() as its max. PCI gives a device number 5 bits and a bus
// number 8, hence 31 and 255.
constexpr int kMaxSlot = 31;
constexpr int kMaxBus = 255;
constexpr int kMaxStrap = 15;
constexpr int kMaxPrivateId = 15;
// No machine file comes near this; a larger one is not one (or is a device without end).
constexpr std::size_t kMaxMachineFileBytes = 16 * 1024 * 1024;

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// JSON allows a key twice in one object, and the parser keeps the last; in a machine file
// that is a mistake like an unknown key. The parser's callback sees every key as it is read,
// with the path that names it in messages kept here.
class DuplicateKeyCheck {
public:
    // The key path of the first key given twice, empty while there is none.
    const std::string& duplicate() const { return duplicate_; }

    // Keeps one Level for each object or array still open, innermost last. A key is looked up in
    // the set of its own object, so the same name in two different cards is no duplicate.
    bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            // childPath() has to run before the push, while the last level is still the parent of
            // the value that starts. For the second card the parent is the array with path cards,
            // which gives cards[1].
            levels_.push_back(Level{event == Event::object_start, childPath(), {}, "", 0});
            break;
        case Event::object_end:
        case Event::array_end:
            if (!levels_.empty()) levels_.pop_back();
            break;
        case Event::key: {
            Level& object = levels_.back();
            object.key = parsed.get<std::string>();
            // The insert has to run for every key, so it stands first in the condition; the second
            // half keeps the first duplicate when more follow. A second bus in the second card is
            // recorded as cards[1].bus.
            if (!object.keys.insert(object.key).second && duplicate_.empty())
                duplicate_ = object.path.empty() ? object.key : object.path + "." + object.key;
            break;
        }
        // Scalars arrive here, without a start event. In an array each one advances the index, as
        // childPath() does for nested objects and arrays, so in [5, {}] the object gets index 1.
        // The stack is empty when the whole text is a single scalar.
        case Event::value:
            if (!levels_.empty() && !levels_.back().object) ++levels_.back().nextIndex;
            break;
        }
        return true;
    }

private:
    struct Level {
        bool object;
        std::string path;
        std::set<std::string> keys;
        std::string key;            // an object's key being read
        std::size_t nextIndex = 0;  // an array's next element
    };

    // The path of the value that starts now: the object's current key or the array's next
    // element.
    std::string childPath() {
        if (levels_.empty()) return "";
        Level& parent = levels_.back();
        if (parent.object) return parent.path.empty() ? parent.key : parent.path + "." + parent.key;
        return parent.path + "[" + std::to_string(parent.nextIndex++) + "]";
    }

    std::vector<Level> levels_;
    std::string duplicate_;
};

class Reader {
public:
    // machineDirectory: baseDir as opened to read the machine file, or -1 (not taken over).
    Reader(std::string fileName, std::string baseDir, int machineDirectory, RomFileLocks* locks, RomPaths romPaths)
        : fileName_(std::move(fileName)), baseDir_(std::move(baseDir)), machineDirectory_(machineDirectory),
          locks_(locks), romPaths_(romPaths) {}

    // An empty key stands for the file as a whole and leaves the key out of the message. Being
    // noreturn lets choice() end in a call to this without a return value.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw MachineFileError(fileName_ + ": " + (key.empty() ? "" : "key '" + key + "': ") +
                               problem);
    }

    // Checks the type first, so after this call a caller may use contains() and key lookups on the
    // object. A misspelt key is refused under its full path instead of leaving a default in force
    // unnoticed.
    void onlyKeys(const json& object, const std::string& where,
                  std::initializer_list<const char*> allowed) const {
        if (!object.is_object()) fail(where, "must be an object");
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (const char* name : allowed) known = known || it.key() == name;
            if (!known) fail(join(where, it.key()), "unknown key");
        }
    }

    static std::string join(const std::string& where, const std::string& key) {
        return where.empty() ? key : where + "." + key;
    }

    // Accepts a JSON integer or hexadecimal text and returns a value of at most max, which the
    // caller can then cast to a narrower type. Decimal text is refused: "31" fails where 31 and
    // "0x1f" both give 31. Fractions end in the last branch, as the JSON library holds them as
    // floating point.
    std::uint64_t number(const json& value, const std::string& key, std::uint64_t max) const {
        std::uint64_t result = 0;
        if (value.is_number_unsigned()) {
            result = value.get<std::uint64_t>();
        } else if (value.is_number_integer()) {
            fail(key, "must not be negative");
        } else if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
                fail(key, "bad number \"" + text + "\" (a number, or hexadecimal text such as \"0x1f\")");
            for (std::size_t i = 2; i < text.size(); ++i) {
                const char c = text[i];
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                // Checked before the shift, so result cannot overflow however long the text is.
                // With max 31, max >> 4 is 1: "0x1f" goes from 1 to 31, while "0x20" has 2 after
                // its first digit and is refused at the second.
                if (digit < 0 || result > (max >> 4))
                    fail(key, "bad number \"" + text + "\"");
                result = result << 4 | static_cast<std::uint64_t>(digit);
            }
        } else {
            fail(key, "must be a number");
        }
        // Needed for hexadecimal text as well, where the last digit may still pass the maximum.
        // With max 0x1FFFC the loop lets "0x1FFFD" through, since 0x1FFF is not above max >> 4,
        // and this line refuses it.
        if (result > max) fail(key, "number " + std::to_string(result) + " is out of range (at most " + std::to_string(max) + ")");
        return result;
    }

    bool boolean(const json& value, const std::string& key) const {
        if (!value.is_boolean()) fail(key, "must be true or false");
        return value.get<bool>();
    }

    std::string text(const json& value, const std::string& key) const {
        if (!value.is_string()) fail(key, "must be a text");
        return value.get<std::string>();
    }

    // A name and its number are interchangeable: "ati" and "0x1002" give the same id, so card()
    // can decide by the id which keys apply.
    std::uint16_t vendor(const json& value, const std::string& key) const {
        if (value.is_string() && value.get<std::string>() == "ati") return kVendorAti;
        if (value.is_string() && value.get<std::string>() == "nvidia") return kVendorNvidia;
        return static_cast<std::uint16_t>(number(value, key, 0xFFFF));
    }

    std::uint32_t classCode(const json& value, const std::string& key) const {
        if (value.is_string() && value.get<std::string>() == "vga") return kClassVga;
        if (value.is_string() && value.get<std::string>() == "display") return kClassDisplay;
        return static_cast<std::uint32_t>(number(value, key, 0xFFFFFF));
    }

    template <typename T>
    T choice(const json& value, const std::string& key,
             std::initializer_list<std::pair<const char*, T>> options) const {
        std::string allowed;
        if (value.is_string()) {
            for (const auto& [name, result] : options)
                if (value.get<std::string>() == name) return result;
        }
        for (const auto& option : options) allowed += std::string(allowed.empty() ? "" : ", ") + "\"" + option.first + "\"";
        fail(key, "must be one of " + allowed);
    }

    // Checks the spelling and keeps nothing; the caller stores the text. The names must agree with
    // the code that looks them up, such as hasFault() in nv_card.cpp, which compares whole texts.
    void checkFault(const std::string& fault, const std::string& key) const {
        static const std::set<std::string> plain = {"erase-hangs", "busy-forever", "prom-stuck",
                                                    "no-map:registers", "no-map:rom", "late-id", "early-ready"};
        if (plain.count(fault)) return;
        for (const char* prefix : {"stuck:", "flaky-page:", "bad-data:"}) {
            const std::string p(prefix);
            if (fault.rfind(p, 0) == 0) {
                // The argument is wrapped as JSON text, so number() takes it in hexadecimal form
                // alone: "stuck:0x10" passes, "stuck:16" and a bare "stuck:" do not. The value is
                // dropped; the call is there for its check.
                number(json(fault.substr(p.size())), key, 0xFFFFFFFF);
                return;
            }
        }
        fail(key, "unknown fault \"" + fault + "\"");
    }

    // A missing file is an erased part and a short one is erased beyond its end; a file that
    // cannot be read, or is no regular file, is refused rather than taken as an erased part
    // that the write-back would then put over it. path names the file in messages, romPath is
    // the machine file's text, walked from the machine file's directory.
    std::vector<std::uint8_t> romContents(const std::string& path, const std::string& romPath, std::uint32_t size,
                                          const std::string& key) const {
        std::vector<std::uint8_t> contents(size, 0xFF);
        if (romPath.empty()) return contents;
        // A machine file from someone else must not name the files of whoever runs it.
        if (romPaths_ == RomPaths::InsideMachineDirectory && leavesMachineDirectory(romPath))
            fail(key, quoted(path) + " is outside the machine file's directory (an absolute path or one with \"..\"); "
                                     "such a ROM file is used only with --rom-outside-machine-dir");
        RomFilePlace place = findRomFilePlace(baseDir_, romPath, machineDirectory_);
        if (!place.problem().empty()) fail(key, quoted(path) + " " + place.problem());
        OpenedFile opened;
        if (locks_ != nullptr) opened = locks_->acquire(path, std::move(place));
        else if (place.directoryMissing()) opened.missing = true;
        else opened = openRegularFileIn(place.directory(), place.name());
        if (opened.missing) return contents;
        if (!opened.problem.empty()) fail(key, quoted(path) + " " + opened.problem);
        // One byte more than the part holds is enough to tell that the file is too long.
        std::vector<std::uint8_t> data;
        std::string problem;
        const bool read = readAtMost(opened.fd, static_cast<std::size_t>(size) + 1, data, problem);
        struct stat st {};
        const bool sized = fstat(opened.fd, &st) == 0;
        if (locks_ == nullptr) close(opened.fd);  // a locked file stays open: the lock is on it
        if (!read) fail(key, quoted(path) + " " + problem);
        if (data.size() > size) {
            fail(key, quoted(path) + " holds " +
                          (sized ? std::to_string(st.st_size) + " bytes, more than the part's " + std::to_string(size)
                                 : "more than the part's " + std::to_string(size) + " bytes"));
        }
        std::copy(data.begin(), data.end(), contents.begin());
        return contents;
    }

    // A snapshot writes down what it could not take of a card: such a card has no part to
    // simulate, and the machine is refused with what is missing.
    void refuseMissingPart(const json& object, const std::string& where) const {
        if (object.contains("held_by")) {
            const std::string key = join(where, "held_by");
            fail(key, "the kernel driver \"" + text(object["held_by"], key) +
                          "\" held this card when the snapshot was taken, so its flash part and its contents "
                          "are missing; unbind the driver and take the snapshot again");
        }
        if (object.contains("flash_answer")) {
            const std::string key = join(where, "flash_answer");
            const std::string answer = text(object["flash_answer"], key);
            if (answer == "none")
                fail(key, "this card's flash part did not answer its identification when the snapshot was "
                          "taken, so the part is missing; name it with \"flash\" in place of this key");
            fail(key, "this card's flash part answered " + answer +
                          " when the snapshot was taken, which is no part of the catalogue, so the part is missing");
        }
    }

    CardConfig card(const json& object, const std::string& where, bool first) const {
        onlyKeys(object, where,
                 {"vendor", "device", "revision", "bus", "slot", "class", "link", "boot", "bars",
                  "rom_bar", "rom_base", "flash", "rom", "locked", "faults", "strap",
                  "private_id", "wiring", "registers", "write_enable", "host_clock", "held_by",
                  "flash_answer"});
        CardConfig c;
        for (const char* required : {"vendor", "device", "bus", "slot"})
            if (!object.contains(required)) fail(join(where, required), "missing");
        refuseMissingPart(object, where);
        c.vendor = vendor(object["vendor"], join(where, "vendor"));
        c.device = static_cast<std::uint16_t>(number(object["device"], join(where, "device"), 0xFFFF));
        c.bus = static_cast<std::uint8_t>(number(object["bus"], join(where, "bus"), kMaxBus));
        c.slot = static_cast<std::uint8_t>(number(object["slot"], join(where, "slot"), kMaxSlot));
        c.boot = first;
        const bool ati = c.vendor == kVendorAti;
        const bool nvidia = c.vendor == kVendorNvidia;
        std::string romPath;  // as the machine file gives it
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string key = join(where, it.key());
            const json& v = it.value();
            const std::string& k = it.key();
            if (k == "revision") c.revision = static_cast<std::uint8_t>(number(v, key, 0xFF));
            else if (k == "class") c.classCode = classCode(v, key);
            else if (k == "link")
                c.link = choice<Link>(v, key, {{"agp", Link::Agp}, {"pcie", Link::PciExpress},
                                               {"pci", Link::PlainPci}, {"none", Link::NoCapabilities}});
            else if (k == "boot") c.boot = boolean(v, key);
            else if (k == "bars") {
                if (!v.is_object()) fail(key, "must be an object");
                for (auto bar = v.begin(); bar != v.end(); ++bar) {
                    const std::string& name = bar.key();
                    if (name.size() != 1 || name[0] < '0' || name[0] > '5') fail(join(key, name), "unknown key (BARs are \"0\" to \"5\")");
                    c.bars[name[0] - '0'] = static_cast<std::uint32_t>(number(bar.value(), join(key, name), 0xFFFFFFFF));
                }
            } else if (k == "rom_bar")
                c.romBar = choice<RomBar>(v, key, {{"assigned", RomBar::Assigned}, {"unassigned", RomBar::Unassigned}});
            else if (k == "rom_base") c.romBase = static_cast<std::uint32_t>(number(v, key, 0xFFFFFFFF));
            else if (k == "flash") {
                c.flash = text(v, key);
                if (findPart(c.flash) == nullptr) fail(key, "unknown part name \"" + c.flash + "\"");
            } else if (k == "rom") {
                romPath = text(v, key);
                if (romPath.empty()) fail(key, "must name a file");
                c.romPath = romPath;
                if (!std::filesystem::path(c.romPath).is_absolute() && !baseDir_.empty())
                    c.romPath = (std::filesystem::path(baseDir_) / c.romPath).string();
            } else if (k == "locked") c.locked = boolean(v, key);
            else if (k == "faults") {
                if (!v.is_array()) fail(key, "must be a list of texts");
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const std::string itemKey = key + "[" + std::to_string(i) + "]";
                    c.faults.push_back(text(v[i], itemKey));
                    checkFault(c.faults.back(), itemKey);
                }
            } else if (k == "strap" || k == "private_id" || k == "wiring" || k == "registers" ||
                       k == "write_enable") {
                if (!ati) fail(key, "is for ATI cards only");
                if (k == "strap") c.strap = static_cast<int>(number(v, key, kMaxStrap));
                else if (k == "private_id") c.privateId = static_cast<std::uint8_t>(number(v, key, kMaxPrivateId));
                else if (k == "wiring")
                    c.wiring = choice<Wiring>(v, key, {{"straight", Wiring::Straight}, {"remapped", Wiring::Remapped},
                                                       {"inverted", Wiring::Inverted}});
                else if (k == "registers") {
                    if (!v.is_object()) fail(key, "must be an object");
                    for (auto reg = v.begin(); reg != v.end(); ++reg) {
                        const std::string regKey = join(key, reg.key());
                        const auto offset = static_cast<std::uint32_t>(number(json(reg.key()), regKey, 0x1FFFC));
                        if (offset % 4 != 0) fail(regKey, "register offsets are multiples of 4");
                        if (c.registers.count(offset)) fail(regKey, "names a register another key names too");
                        c.registers[offset] = static_cast<std::uint32_t>(number(reg.value(), regKey, 0xFFFFFFFF));
                    }
                } else {
                    onlyKeys(v, key, {"reg", "mask"});
                    if (v.contains("reg")) c.writeEnable.reg = static_cast<std::uint32_t>(number(v["reg"], join(key, "reg"), 0x1FFFC));
                    if (v.contains("mask")) c.writeEnable.mask = static_cast<std::uint32_t>(number(v["mask"], join(key, "mask"), 0xFFFFFFFF));
                    if (c.writeEnable.reg % 4 != 0) fail(join(key, "reg"), "register offsets are multiples of 4");
                }
            } else if (k == "host_clock") {
                if (!nvidia) fail(key, "is for NVIDIA cards only");
                c.hostClock = static_cast<std::uint32_t>(number(v, key, 0xFFFFFFFF));
            }
        }
        if (!c.romPath.empty() && c.flash.empty()) fail(join(where, "rom"), "a ROM file needs a \"flash\" part");
        if (!c.flash.empty()) {
            const PartSpec* part = findPart(c.flash);
            c.romContents = romContents(c.romPath, romPath, part->size, join(where, "rom"));
            if (ati && part->family == PartFamily::Serial && !c.strap && !part->atiStrap)
                fail(join(where, "strap"), "missing: the serial part " + c.flash + " has no strap code of its own");
        }
        return c;
    }

    DeviceConfig device(const json& object, const std::string& where) const {
        onlyKeys(object, where, {"bus", "slot", "vendor", "device", "class"});
        for (const char* required : {"bus", "slot", "vendor", "device"})
            if (!object.contains(required)) fail(join(where, required), "missing");
        DeviceConfig d;
        d.bus = static_cast<std::uint8_t>(number(object["bus"], join(where, "bus"), kMaxBus));
        d.slot = static_cast<std::uint8_t>(number(object["slot"], join(where, "slot"), kMaxSlot));
        d.vendor = vendor(object["vendor"], join(where, "vendor"));
        d.device = static_cast<std::uint16_t>(number(object["device"], join(where, "device"), 0xFFFF));
        if (object.contains("class")) d.classCode = classCode(object["class"], join(where, "class"));
        return d;
    }

    MachineConfig machine(const json& root) const {
        onlyKeys(root, "", {"ticks", "cards", "devices"});
        MachineConfig m;
        if (root.contains("ticks")) {
            m.ticks = static_cast<std::uint32_t>(number(root["ticks"], "ticks", 0x1800AF));
        }
        // Shared by both lists, so a device cannot sit where a card is. With a card and a first
        // device both at bus 1 slot 0, the device comes second, its insert fails and the message
        // names devices[0].slot.
        std::set<std::pair<int, int>> positions;
        auto claim = [&](int bus, int slot, const std::string& where) {
            if (!positions.insert({bus, slot}).second)
                fail(where, "bus " + std::to_string(bus) + " slot " + std::to_string(slot) + " is already taken");
        };
        if (root.contains("cards")) {
            const json& cards = root["cards"];
            if (!cards.is_array()) fail("cards", "must be a list");
            for (std::size_t i = 0; i < cards.size(); ++i) {
                const std::string where = "cards[" + std::to_string(i) + "]";
                m.cards.push_back(card(cards[i], where, i == 0));
                claim(m.cards.back().bus, m.cards.back().slot, where + ".slot");
            }
        }
        if (root.contains("devices")) {
            const json& devices = root["devices"];
            if (!devices.is_array()) fail("devices", "must be a list");
            for (std::size_t i = 0; i < devices.size(); ++i) {
                const std::string where = "devices[" + std::to_string(i) + "]";
                m.devices.push_back(device(devices[i], where));
                claim(m.devices.back().bus, m.devices.back().slot, where + ".slot");
            }
        }
        return m;
    }

private:
    std::string fileName_;
    std::string baseDir_;
    int machineDirectory_;
    RomFileLocks* locks_;
    RomPaths romPaths_;
};

// A descriptor closed when it goes out of scope.
class HeldDescriptor {
public:
    explicit HeldDescriptor(int fd) : fd_(fd) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

MachineConfig parseMachineIn(const std::string& text, const std::string& fileName, const std::string& baseDir,
                             int machineDirectory, RomFileLocks* locks, RomPaths romPaths) {
    Reader reader(fileName, baseDir, machineDirectory, locks, romPaths);
    json root;
    DuplicateKeyCheck duplicates;
    try {
        root = json::parse(text, std::ref(duplicates));
    } catch (const json::exception& e) {  // a syntax error, or a number too large for any type
        reader.fail("", std::string("not valid JSON: ") + e.what());
    }
    if (!duplicates.duplicate().empty()) reader.fail(duplicates.duplicate(), "duplicate key");
    return reader.machine(root);
}

}  // namespace

MachineConfig parseMachine(const std::string& text, const std::string& fileName,
                           const std::string& baseDir, RomFileLocks* locks, RomPaths romPaths) {
    return parseMachineIn(text, fileName, baseDir, -1, locks, romPaths);
}

MachineConfig loadMachineFile(const std::string& path, RomFileLocks* locks, RomPaths romPaths) {
    // The machine file and its ROM files are looked up in one directory, opened once (as the
    // user named it): whoever may rename it, or what holds it, cannot swap in a link between
    // the two and have the ROM paths walked from somewhere else.
    const std::filesystem::path named(path);
    const std::string baseDir = named.parent_path().string();
    const int directoryFd = open(baseDir.empty() ? "." : baseDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int directoryError = errno;
    const HeldDescriptor directory(directoryFd);
    // "twin/" names no file in twin but twin itself, which is then refused as a directory.
    const std::string name = named.filename().empty() ? "." : named.filename().string();
    const OpenedFile opened = directory.fd() < 0 ? failedOpen(directoryError) : openRegularFile(name, directory.fd());
    if (opened.missing) throw MachineFileError(path + ": cannot be opened");
    if (!opened.problem.empty()) throw MachineFileError(path + ": " + opened.problem);
    struct stat st {};
    std::vector<std::uint8_t> data;
    std::string problem;
    const bool tooLarge = fstat(opened.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxMachineFileBytes;
    // Read one byte past the limit, for a file that grows while it is read.
    const bool read = !tooLarge && readAtMost(opened.fd, kMaxMachineFileBytes + 1, data, problem);
    close(opened.fd);
    if (tooLarge || (read && data.size() > kMaxMachineFileBytes))
        throw MachineFileError(path + ": is larger than 16 MiB, too large for a machine file");
    if (!read) throw MachineFileError(path + ": " + problem);
    return parseMachineIn(std::string(data.begin(), data.end()), path, baseDir, directory.fd(), locks, romPaths);
}

}  // namespace vorlex::sim

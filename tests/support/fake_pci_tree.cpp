/*
 * Builds a directory tree that looks like the kernel's PCI files and gives tests access to its
 * bytes. addFunction has to come first for a function, because it creates the directory and config
 * file that the BAR, ROM and driver methods build on. The rows of each resource table are kept in
 * memory and written out again after a change, while config, resource and memory bytes live only
 * in the files. The readers and writers go through readFileBytes and writeFileBytes, which throw
 * on an incomplete transfer. The destructor removes the whole tree.
 */
#include "fake_pci_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vorlex::testing {
namespace {

namespace fs = std::filesystem;

// config() reads exactly this many bytes, so a shorter config file makes it throw.
constexpr std::size_t kHeaderBytes = 256;
constexpr unsigned kRegClassCode = 0x09;
constexpr unsigned kRegStatus = 0x06;
constexpr std::uint8_t kStatusCapabilityList = 0x10;
constexpr unsigned kRegFirstBar = 0x10;
constexpr unsigned kRegRomBase = 0x30;
constexpr unsigned kRegCapabilityPointer = 0x34;
constexpr unsigned kFirstCapability = 0x40;
// Spacing of the capability entries: the first is at 0x40, the second at 0x50.
constexpr unsigned kCapabilityStride = 0x10;
// The kernel's IORESOURCE_IO / IORESOURCE_MEM flags.
constexpr std::uint64_t kFlagsIo = 0x101;
constexpr std::uint64_t kFlagsMemory = 0x40200;
constexpr std::uint64_t kFlagsRom = 0x46200;
constexpr int kTableLines = 13;  // BARs, ROM and the bridge windows, as the kernel lists them
// The ROM row follows the six BAR rows, 0 to 5.
constexpr int kRomIndex = 6;

// Low byte first. The offset is not checked, so the buffer must have four bytes from there on.
void put32(std::vector<std::uint8_t>& bytes, unsigned offset, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> readFileBytes(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // A single read must deliver the full count. A range past the end of the file throws, and so
    // does a directory, which opens but cannot be read. The descriptor is closed before the check
    // so that a throw does not leak it.
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    if (got != static_cast<ssize_t>(count)) throw std::runtime_error("short read of " + path);
    return bytes;
}

void writeFileBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Without O_TRUNC, bytes outside the written range stay as they were, which lets setConfig
    // patch a few bytes. Callers that replace a whole text must remove the file first. A write
    // past the end extends the file, and the gap reads as zeros.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ::close(fd);
    if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write of " + path);
}

FakePciTree::FakePciTree() {
    std::string pattern = (fs::temp_directory_path() / "vorlex-fake-pci-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    fs::create_directories(pciRoot() + "/devices");
    fs::create_directories(pciRoot() + "/drivers");
    // An empty write just creates the file.
    writeFileBytes(memoryFile(), 0, {});
}

FakePciTree::~FakePciTree() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(directory_, ignored);
}

std::string FakePciTree::functionDirectory(const FakeFunction& f) const {
    char name[16];
    // Bus 1, device 0, function 0 gives "0000:01:00.0".
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", f.bus, f.device, f.function);
    return pciRoot() + "/devices/" + name;
}

// Finds the rows by directory name and creates 13 zero rows on first use. The reference holds only
// until a table for another function is added, because growing tables_ may move its elements.
std::vector<FakePciTree::Line>& FakePciTree::table(const FakeFunction& f) {
    const std::string key = functionDirectory(f);
    for (auto& [name, lines] : tables_)
        if (name == key) return lines;
    tables_.emplace_back(key, std::vector<Line>(kTableLines));
    return tables_.back().second;
}

void FakePciTree::writeResourceTable(const FakeFunction& f) {
    std::string text;
    for (const Line& line : table(f)) {
        char row[80];
        std::snprintf(row, sizeof row, "0x%016llx 0x%016llx 0x%016llx\n",
                      static_cast<unsigned long long>(line.start),
                      static_cast<unsigned long long>(line.end),
                      static_cast<unsigned long long>(line.flags));
        text += row;
    }
    const std::string path = functionDirectory(f) + "/resource";
    // A new file takes the old one's place, so a descriptor opened earlier still shows the old
    // rows.
    fs::remove(path);
    writeFileBytes(path, 0, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Writes a complete new header, so a second call for the same function drops earlier BAR values
// from config but keeps the table rows.
void FakePciTree::addFunction(const FakeFunction& f, std::uint16_t vendor, std::uint16_t device,
                              std::uint32_t classCode, const std::vector<std::uint8_t>& capabilities) {
    fs::create_directories(functionDirectory(f));
    std::vector<std::uint8_t> header(kHeaderBytes, 0);
    // Vendor 0x1002 and device 0x5157 make 0x51571002, stored as 02 10 57 51.
    put32(header, 0, static_cast<std::uint32_t>(device) << 16 | vendor);
    // The class code is stored from its low byte up: 0x030000 puts 0x00 at 0x09 and 0x0A, and 0x03
    // at 0x0B.
    header[kRegClassCode] = static_cast<std::uint8_t>(classCode);
    header[kRegClassCode + 1] = static_cast<std::uint8_t>(classCode >> 8);
    header[kRegClassCode + 2] = static_cast<std::uint8_t>(classCode >> 16);
    if (!capabilities.empty()) {
        header[kRegStatus] = kStatusCapabilityList;
        header[kRegCapabilityPointer] = kFirstCapability;
        for (std::size_t i = 0; i < capabilities.size(); ++i) {
            // Each entry holds its id and the offset of the next one, with 0 ending the list. Ids
            // {1, 5} give 01 50 at 0x40 and 05 00 at 0x50. The header has room for 12 entries from
            // 0x40 to 0xFF.
            const auto at = kFirstCapability + static_cast<unsigned>(i) * kCapabilityStride;
            header[at] = capabilities[i];
            header[at + 1] = i + 1 < capabilities.size() ? static_cast<std::uint8_t>(at + kCapabilityStride) : 0;
        }
    }
    writeFileBytes(functionDirectory(f) + "/config", 0, header);
    table(f);
    writeResourceTable(f);
}

void FakePciTree::addDisplay(const FakeFunction& f, std::uint16_t vendor, std::uint16_t device,
                             std::uint8_t capability) {
    constexpr std::uint32_t kVgaController = 0x030000;
    // The list has one entry even when the capability id is 0.
    addFunction(f, vendor, device, kVgaController, {capability});
}

void FakePciTree::addMemoryBar(const FakeFunction& f, int index, std::uint64_t start, std::uint64_t size,
                               std::uint64_t fileBytes) {
    // The end address is inclusive: start 0xE0000000 with size 0x10000 ends at 0xE000FFFF. The
    // index is not checked here, and a BAR index runs from 0 to 5.
    table(f)[static_cast<std::size_t>(index)] = {start, start + size - 1, kFlagsMemory};
    writeResourceTable(f);
    std::vector<std::uint8_t> bar(4);
    put32(bar, 0, static_cast<std::uint32_t>(start));
    setConfig(f, kRegFirstBar + 4 * static_cast<unsigned>(index), bar);
    const std::string path = functionDirectory(f) + "/resource" + std::to_string(index);
    writeFileBytes(path, 0, {});
    // truncate sets the length without writing data, so a large BAR takes little disk space and
    // its new bytes read as zeros.
    if (::truncate(path.c_str(), static_cast<off_t>(fileBytes ? fileBytes : size)) != 0)
        throw std::runtime_error("cannot size " + path);
}

void FakePciTree::addIoBar(const FakeFunction& f, int index, std::uint16_t start, std::uint16_t size) {
    table(f)[static_cast<std::size_t>(index)] = {start, static_cast<std::uint64_t>(start) + size - 1, kFlagsIo};
    writeResourceTable(f);
    std::vector<std::uint8_t> bar(4);
    // Bit 0 marks an I/O BAR in the config register, so start 0xC000 is stored as 0xC001, while
    // the table keeps the plain address.
    put32(bar, 0, static_cast<std::uint32_t>(start) | 1u);
    setConfig(f, kRegFirstBar + 4 * static_cast<unsigned>(index), bar);
    writeFileBytes(functionDirectory(f) + "/resource" + std::to_string(index), 0,
                   std::vector<std::uint8_t>(size, 0));
}

// Fills only the table row and the config register; no resource file is made for the ROM.
void FakePciTree::addRom(const FakeFunction& f, std::uint64_t start, std::uint64_t size) {
    table(f)[kRomIndex] = {start, start + size - 1, kFlagsRom};
    writeResourceTable(f);
    std::vector<std::uint8_t> rom(4);
    put32(rom, 0, static_cast<std::uint32_t>(start));
    setConfig(f, kRegRomBase, rom);
}

void FakePciTree::bindDriver(const FakeFunction& f, const std::string& driver) {
    fs::create_directories(pciRoot() + "/drivers/" + driver);
    // The link is relative to the function's directory, so two steps up lead to the PCI root.
    // Binding a function that already has a driver link throws.
    fs::create_directory_symlink("../../drivers/" + driver, functionDirectory(f) + "/driver");
}

// Call this after the BARs and the ROM are set, since config and setConfig throw from then on.
void FakePciTree::makeConfigUnreadable(const FakeFunction& f) {
    const std::string path = functionDirectory(f) + "/config";
    fs::remove(path);
    fs::create_directory(path);
}

void FakePciTree::setLockdown(const std::string& text) {
    // Removed first because a shorter text would otherwise keep the tail of the longer one before
    // it.
    fs::remove(lockdownFile());
    writeFileBytes(lockdownFile(), 0, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void FakePciTree::setIomem(const std::string& text) {
    fs::remove(iomemFile());
    writeFileBytes(iomemFile(), 0, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> FakePciTree::config(const FakeFunction& f) const {
    return readFileBytes(functionDirectory(f) + "/config", 0, kHeaderBytes);
}

// Changes only the config file; the resource table does not follow a BAR written this way.
void FakePciTree::setConfig(const FakeFunction& f, unsigned offset, const std::vector<std::uint8_t>& bytes) {
    writeFileBytes(functionDirectory(f) + "/config", offset, bytes);
}

std::vector<std::uint8_t> FakePciTree::readResourceFile(const FakeFunction& f, int index,
                                                        std::uint64_t offset, std::size_t count) const {
    return readFileBytes(functionDirectory(f) + "/resource" + std::to_string(index), offset, count);
}

void FakePciTree::writeResourceFile(const FakeFunction& f, int index, std::uint64_t offset,
                                    const std::vector<std::uint8_t>& bytes) {
    writeFileBytes(functionDirectory(f) + "/resource" + std::to_string(index), offset, bytes);
}

// The memory file starts empty, so a range can be read only up to the highest address written.
// After four bytes at 0xC0000, reading eight bytes there throws.
std::vector<std::uint8_t> FakePciTree::readMemory(std::uint64_t physical, std::size_t count) const {
    return readFileBytes(memoryFile(), physical, count);
}

void FakePciTree::writeMemory(std::uint64_t physical, const std::vector<std::uint8_t>& bytes) {
    writeFileBytes(memoryFile(), physical, bytes);
}

}  // namespace vorlex::testing

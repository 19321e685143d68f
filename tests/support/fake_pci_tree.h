// A stand-in for the kernel's PCI files in a temporary directory: a sysfs root with each
// function's config file, resource table and resource files (plain files), driver links, a
// file standing for /dev/mem, a lockdown file, a map of physical memory standing for
// /proc/iomem (absent until set) and the place of the run's lock directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::testing {

struct FakeFunction {
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;
};

class FakePciTree {
public:
    FakePciTree();
    ~FakePciTree();
    FakePciTree(const FakePciTree&) = delete;
    FakePciTree& operator=(const FakePciTree&) = delete;

    const std::string& directory() const { return directory_; }
    std::string pciRoot() const { return directory_ + "/pci"; }
    std::string memoryFile() const { return directory_ + "/mem"; }
    std::string lockdownFile() const { return directory_ + "/lockdown"; }
    std::string iomemFile() const { return directory_ + "/iomem"; }
    // The run lock's directory (missing until a platform makes it) and the lock file in it.
    std::string lockDirectory() const { return directory_ + "/run-vorlex"; }
    std::string lockFile() const { return lockDirectory() + "/vorlex.lock"; }
    std::string functionDirectory(const FakeFunction& f) const;

    // A function with a 256-byte header: identifiers, class code (base, sub, interface) and
    // a capability list holding the given capability ids (none: no list).
    void addFunction(const FakeFunction& f, std::uint16_t vendor, std::uint16_t device,
                     std::uint32_t classCode, const std::vector<std::uint8_t>& capabilities = {});
    void addDisplay(const FakeFunction& f, std::uint16_t vendor, std::uint16_t device,
                    std::uint8_t capability);
    // A memory BAR (its resource file a plain file of fileBytes, default the BAR's size) or
    // an I/O BAR, listed in the resource table and written to the config header.
    void addMemoryBar(const FakeFunction& f, int index, std::uint64_t start, std::uint64_t size,
                      std::uint64_t fileBytes = 0);
    void addIoBar(const FakeFunction& f, int index, std::uint16_t start, std::uint16_t size);
    // The expansion ROM range the kernel assigned (decoding left off in the header).
    void addRom(const FakeFunction& f, std::uint64_t start, std::uint64_t size);
    void bindDriver(const FakeFunction& f, const std::string& driver);
    // Replaces the config file by a directory, which no read gets through.
    void makeConfigUnreadable(const FakeFunction& f);
    void setLockdown(const std::string& text);
    // The text of the physical memory map, as /proc/iomem shows it.
    void setIomem(const std::string& text);

    std::vector<std::uint8_t> config(const FakeFunction& f) const;
    void setConfig(const FakeFunction& f, unsigned offset, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> readResourceFile(const FakeFunction& f, int index, std::uint64_t offset,
                                               std::size_t count) const;
    void writeResourceFile(const FakeFunction& f, int index, std::uint64_t offset,
                           const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> readMemory(std::uint64_t physical, std::size_t count) const;
    void writeMemory(std::uint64_t physical, const std::vector<std::uint8_t>& bytes);

private:
    struct Line {
        std::uint64_t start = 0, end = 0, flags = 0;
    };
    void writeResourceTable(const FakeFunction& f);
    std::vector<Line>& table(const FakeFunction& f);

    std::string directory_;
    std::vector<std::pair<std::string, std::vector<Line>>> tables_;
};

// Reads and writes bytes of a file at an offset.
std::vector<std::uint8_t> readFileBytes(const std::string& path, std::uint64_t offset, std::size_t count);
void writeFileBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

}  // namespace vorlex::testing

// A window of physical address space mapped from a file the kernel offers for it (a BAR's
// resource file or /dev/mem). The mapped part is reached through volatile accesses, each made
// once with the asked width; the part of the window past the end of the range the file
// covers reads all ones and drops writes, as an address no device decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlex::linuxhw {

// An mmap of part of a file, released when destroyed.
class FileMapping {
public:
    // Maps length bytes at fileOffset (any alignment) of the open file fd, shared, for
    // reading and writing. Null with errno's text in whyNot when the kernel refuses.
    static std::unique_ptr<FileMapping> create(int fd, std::uint64_t fileOffset,
                                               std::size_t length, std::string& whyNot,
                                               int& error);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // The byte at fileOffset.
    volatile std::uint8_t* data() const { return data_; }
    std::size_t length() const { return length_; }

private:
    FileMapping(void* pages, std::size_t pageBytes, volatile std::uint8_t* data, std::size_t length)
        : pages_(pages), pageBytes_(pageBytes), data_(data), length_(length) {}

    void* pages_;
    std::size_t pageBytes_;
    volatile std::uint8_t* data_;
    std::size_t length_;
};

class PhysicalWindow : public Window {
public:
    // size bytes at physical; the first mapping->length() of them are backed by the mapping
    // (none when mapping is null).
    PhysicalWindow(std::uint32_t physical, std::uint32_t size, std::unique_ptr<FileMapping> mapping);

    std::uint8_t read8(std::uint32_t offset) override;
    void write8(std::uint32_t offset, std::uint8_t value) override;
    // A 32-bit access not on a 4-byte boundary of physical address space would not be one bus cycle: it reads all ones
    // and its write is dropped, like one that reaches past the backed part.
    std::uint32_t read32(std::uint32_t offset) override;
    void write32(std::uint32_t offset, std::uint32_t value) override;
    // A 64-bit process has no 32-bit linear address for the mapping; the physical address
    // stands for it, as on a host that maps physical memory one to one.
    std::uint32_t linearAddress() const override { return physical_; }
    std::uint32_t size() const override { return size_; }

    std::size_t backedBytes() const { return backed_; }

private:
    bool backed(std::uint32_t offset, std::uint32_t width) const;
    bool alignedDword(std::uint32_t offset) const;

    std::uint32_t physical_;
    std::uint32_t size_;
    std::unique_ptr<FileMapping> mapping_;
    std::size_t backed_;
};

}  // namespace vorlex::linuxhw

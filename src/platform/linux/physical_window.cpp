/*
 * Maps whole pages of a file and gives bounds-checked access to the wanted bytes inside them.
 * FileMapping owns the pages and hides the page rounding; PhysicalWindow owns a FileMapping, or
 * none, and checks each access against the backed length before touching memory.
 */
#include "platform/linux/physical_window.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorlex::linuxhw {
namespace {

constexpr std::uint8_t kUndecodedByte = 0xFF;
constexpr std::uint32_t kUndecodedDword = 0xFFFFFFFF;

std::uint64_t pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

std::unique_ptr<FileMapping> FileMapping::create(int fd, std::uint64_t fileOffset,
                                                 std::size_t length, std::string& whyNot,
                                                 int& error) {
    const std::uint64_t page = pageSize();
    // mmap takes only page-aligned offsets, so the mapping starts at the page below and data skips
    // the lead. With 4096-byte pages, offset 0x1234 and length 0x100 give pageStart 0x1000, lead
    // 0x234 and one page. The masks need a page size that is a power of two.
    const std::uint64_t pageStart = fileOffset & ~(page - 1);
    const std::size_t lead = static_cast<std::size_t>(fileOffset - pageStart);
    const std::size_t pageBytes =
        static_cast<std::size_t>((lead + length + page - 1) & ~(page - 1));
    void* pages = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                         static_cast<off_t>(pageStart));
    if (pages == MAP_FAILED) {
        error = errno;
        whyNot = std::strerror(error);
        return nullptr;
    }
    auto* data = static_cast<volatile std::uint8_t*>(pages) + lead;
    return std::unique_ptr<FileMapping>(new FileMapping(pages, pageBytes, data, length));
}

FileMapping::~FileMapping() { ::munmap(pages_, pageBytes_); }

// backed_ reads mapping_, so it must stay declared after it in the class: members are initialised
// in declaration order.
PhysicalWindow::PhysicalWindow(std::uint32_t physical, std::uint32_t size,
                               std::unique_ptr<FileMapping> mapping)
    : physical_(physical), size_(size), mapping_(std::move(mapping)),
      backed_(mapping_ ? std::min<std::size_t>(mapping_->length(), size) : 0) {}

// Subtracting avoids the 32-bit wrap of offset + width, and the first test keeps the subtraction
// from going below 0. With 0x1000 bytes backed, 4 bytes at 0xFFE fail, as only 2 remain.
bool PhysicalWindow::backed(std::uint32_t offset, std::uint32_t width) const {
    return offset < backed_ && backed_ - offset >= width;
}

bool PhysicalWindow::alignedDword(std::uint32_t offset) const {
    return (physical_ + offset) % 4 == 0;
}

std::uint8_t PhysicalWindow::read8(std::uint32_t offset) {
    if (!backed(offset, 1)) return kUndecodedByte;
    return mapping_->data()[offset];
}

void PhysicalWindow::write8(std::uint32_t offset, std::uint8_t value) {
    if (!backed(offset, 1)) return;
    mapping_->data()[offset] = value;
}

std::uint32_t PhysicalWindow::read32(std::uint32_t offset) {
    if (!alignedDword(offset) || !backed(offset, 4)) return kUndecodedDword;
    // The mapping keeps the physical address's offset within its page, so this pointer is
    // 4-aligned exactly when the physical address is: one aligned load.
    return *reinterpret_cast<volatile std::uint32_t*>(mapping_->data() + offset);
}

void PhysicalWindow::write32(std::uint32_t offset, std::uint32_t value) {
    if (!alignedDword(offset) || !backed(offset, 4)) return;
    *reinterpret_cast<volatile std::uint32_t*>(mapping_->data() + offset) = value;
}

}  // namespace vorlex::linuxhw

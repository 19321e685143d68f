/*
 * Builds byte images in memory and moves whole files to and from disk. The RomBuilder setters all
 * store through byte(), which grows the buffer first, so a write past the end extends the image
 * instead of failing. They return the builder, so calls chain. A checksum covers only what is in
 * the buffer at that moment, so it has to be set after the other bytes it spans.
 */
#include "image_builder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vorlex::test {
namespace {
constexpr std::size_t kLengthByte = 2;
constexpr std::size_t kPcirPointer = 0x18;
constexpr std::size_t kBlockSize = 512;
constexpr std::uint16_t kDefaultPcirOffset = 0x40;
}  // namespace

RomBuilder::RomBuilder(std::size_t size, std::uint8_t fill) : data_(size, fill) {}

void RomBuilder::ensure(std::size_t end) {
    // Growth pads with 0xFF whatever fill the constructor was given: a 4-byte image of zeros with
    // a byte set at 6 becomes 7 bytes long, with 0xFF at 4 and 5.
    if (end > data_.size()) data_.resize(end, 0xFF);
}

RomBuilder& RomBuilder::signature() { return byte(0, 0x55).byte(1, 0xAA); }

RomBuilder& RomBuilder::lengthBlocks(std::uint8_t blocks) { return byte(kLengthByte, blocks); }

RomBuilder& RomBuilder::pcir(std::uint16_t offset, std::uint16_t vendor, std::uint16_t device) {
    word(kPcirPointer, offset);
    text(offset, "PCIR");
    word(offset + 4u, vendor);
    word(offset + 6u, device);
    word(offset + 0x0Au, 0x18);  // structure length
    return *this;
}

RomBuilder& RomBuilder::byte(std::size_t offset, std::uint8_t value) {
    ensure(offset + 1);
    data_[offset] = value;
    return *this;
}

RomBuilder& RomBuilder::word(std::size_t offset, std::uint16_t value) {
    // Low byte first, so 0x1002 is stored as 02 10.
    return byte(offset, static_cast<std::uint8_t>(value)).byte(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

RomBuilder& RomBuilder::dword(std::size_t offset, std::uint32_t value) {
    return word(offset, static_cast<std::uint16_t>(value)).word(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

RomBuilder& RomBuilder::bytes(std::size_t offset, const Bytes& values) {
    for (std::size_t i = 0; i < values.size(); ++i) byte(offset + i, values[i]);
    return *this;
}

RomBuilder& RomBuilder::text(std::size_t offset, std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) byte(offset + i, static_cast<std::uint8_t>(value[i]));
    return *this;
}

RomBuilder& RomBuilder::checksumByte(std::size_t length, std::size_t offset) {
    ensure(length);
    std::uint8_t sum = 0;
    // The byte at offset is left out of the sum, so its old value does not matter and a second
    // call gives the same result.
    for (std::size_t i = 0; i < length; ++i)
        if (i != offset) sum = static_cast<std::uint8_t>(sum + data_[i]);
    // A sum of 0x30 stores 0xD0; a sum of 0 gives 0x100, which the cast turns into 0. This
    // balances the range only if offset is below length.
    return byte(offset, static_cast<std::uint8_t>(0x100 - sum));
}

Bytes makeOptionRom(std::size_t size, std::uint16_t vendor, std::uint16_t device, std::uint8_t lengthBlocks) {
    RomBuilder rom(size, 0x00);
    rom.signature().lengthBlocks(lengthBlocks).pcir(kDefaultPcirOffset, vendor, device);
    // The length byte may claim more than the image holds: 0xFF blocks are 0x1FE00 bytes, cut here
    // to a size of 0x10000 so that the checksum does not grow the image. With 0 blocks there is no
    // last byte to set.
    const std::size_t length = std::min(size, static_cast<std::size_t>(lengthBlocks) * kBlockSize);
    if (length > 0) rom.checksumByte(length, length - 1);
    return rom.build();
}

void writeFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vorlex::test

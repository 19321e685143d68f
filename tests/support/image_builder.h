// Builds the binary fixtures of the tests: option ROM images and the files around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex::test {

using Bytes = std::vector<std::uint8_t>;

// An option ROM image under construction: 0x55 0xAA, the length byte at 2 (in 512-byte
// blocks), the pointer at 0x18 to a "PCIR" structure with vendor and device ids.
class RomBuilder {
public:
    explicit RomBuilder(std::size_t size, std::uint8_t fill = 0xFF);

    RomBuilder& signature();
    RomBuilder& lengthBlocks(std::uint8_t blocks);
    RomBuilder& pcir(std::uint16_t offset, std::uint16_t vendor, std::uint16_t device);
    RomBuilder& byte(std::size_t offset, std::uint8_t value);
    RomBuilder& word(std::size_t offset, std::uint16_t value);
    RomBuilder& dword(std::size_t offset, std::uint32_t value);
    RomBuilder& bytes(std::size_t offset, const Bytes& values);
    RomBuilder& text(std::size_t offset, std::string_view value);  // no terminator
    // Sets the byte at offset so that the 8-bit sum of the first length bytes is 0.
    RomBuilder& checksumByte(std::size_t length, std::size_t offset);

    const Bytes& data() const { return data_; }
    Bytes build() const { return data_; }

private:
    void ensure(std::size_t end);
    Bytes data_;
};

// A standard image: signature, length byte, PCIR at 0x40 with the ids, checksum in the last
// byte of the length.
Bytes makeOptionRom(std::size_t size, std::uint16_t vendor, std::uint16_t device,
                    std::uint8_t lengthBlocks);

void writeFile(const std::filesystem::path& path, const Bytes& data);
Bytes readFile(const std::filesystem::path& path);

}  // namespace vorlex::test

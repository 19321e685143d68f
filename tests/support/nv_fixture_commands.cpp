/*
 * Adds NVIDIA structures to image files on behalf of fixture commands. Three of the commands share
 * one path: target checks the words and resolves the file, load brings in its present bytes, a
 * builder function adds one block, and the whole image is written back. Existing bytes are loaded
 * first, so several commands can build up one image in turn. containerFixture instead reads
 * finished images and packs them into a file of its own.
 */
#include "nv_fixture_commands.h"

#include <stdexcept>

#include "nv_image_builder.h"

namespace vorlex::test {
namespace {

struct Target {
    std::filesystem::path path;
    std::size_t offset;
};

Target target(const FixtureArgs& a, const std::filesystem::path& dir) {
    if (a.words.size() < 2) throw std::runtime_error("needs a file and an offset");
    return {dir / a.words[0], FixtureArgs::number(a.words[1])};
}

// A file that does not exist yet is no error: the builder then starts with size 0.
RomBuilder load(const std::filesystem::path& path) {
    RomBuilder rom(0);
    if (std::filesystem::exists(path)) rom.bytes(0, readFile(path));
    return rom;
}

std::string text(const FixtureArgs& a, const std::string& key) {
    const auto it = a.options.find(key);
    return it == a.options.end() ? std::string() : it->second;
}

}  // namespace

void makerBlockFixture(const FixtureArgs& a, const std::filesystem::path& dir) {
    const Target t = target(a, dir);
    RomBuilder rom = load(t.path);
    MakerBlock block;
    block.level = static_cast<std::uint8_t>(a.option("level", block.level));
    block.name = text(a, "name");
    block.name2 = text(a, "name2");
    // Only the first character counts; an empty value makes at(0) throw std::out_of_range.
    if (a.has("letter")) block.letter = text(a, "letter").at(0);
    block.number = static_cast<std::uint8_t>(a.option("number", 0));
    block.cardNumber = static_cast<std::uint8_t>(a.option("card", 0));
    if (a.has("third")) block.third = text(a, "third").at(0);
    addMakerBlock(rom, t.offset, block);
    writeFile(t.path, rom.build());
}

void bmpFixture(const FixtureArgs& a, const std::filesystem::path& dir) {
    const Target t = target(a, dir);
    RomBuilder rom = load(t.path);
    addBmp(rom, t.offset, static_cast<std::uint8_t>(a.option("version", 1)),
           static_cast<std::uint32_t>(a.option("bios", 0)));
    writeFile(t.path, rom.build());
}

void bitFixture(const FixtureArgs& a, const std::filesystem::path& dir) {
    const Target t = target(a, dir);
    RomBuilder rom = load(t.path);
    addBit(rom, t.offset, a.option("fillers", 0), static_cast<std::uint16_t>(a.option("data", 0)));
    writeFile(t.path, rom.build());
}

void containerFixture(const FixtureArgs& a, const std::filesystem::path& dir) {
    if (a.words.empty()) throw std::runtime_error("needs a file");
    std::vector<std::pair<int, Bytes>> slots;
    // Here the option keys are slot numbers and the values file names under dir: 1=a.rom puts the
    // bytes of a.rom in slot 1.
    for (const auto& [slot, image] : a.options)
        slots.emplace_back(static_cast<int>(FixtureArgs::number(slot)), readFile(dir / image));
    writeFile(dir / a.words[0], makeContainer(slots));
}

}  // namespace vorlex::test

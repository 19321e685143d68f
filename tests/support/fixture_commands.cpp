#include "fixture_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "image_builder.h"
#include "nv_fixture_commands.h"
#include "nv_images.h"
#include "splice_fixture.h"

namespace vorlex::test {
namespace {

Bytes existingOrEmpty(const std::filesystem::path& path) {
    return std::filesystem::exists(path) ? readFile(path) : Bytes{};
}

const std::string& fileArg(const FixtureArgs& args, std::size_t i, const char* what) {
    if (args.words.size() <= i) throw std::runtime_error(std::string("missing ") + what);
    return args.words[i];
}

// fill FILE SIZE [BYTE]: a file of SIZE bytes of BYTE (default 0xFF).
void fill(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto size = FixtureArgs::number(fileArg(a, 1, "size"));
    const auto value = a.words.size() > 2 ? FixtureArgs::number(a.words[2]) : 0xFF;
    writeFile(dir / fileArg(a, 0, "file"), Bytes(size, static_cast<std::uint8_t>(value)));
}

// rom FILE size=N vendor=V device=D length=BLOCKS [fill=B]: an option ROM with its PCIR
// structure and a checksum byte that makes the image sum to 0.
void rom(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto size = a.option("size", 0x10000);
    const auto blocks = a.option("length", size / 512 > 0xFF ? 0xFF : size / 512);
    Bytes image = makeOptionRom(size, static_cast<std::uint16_t>(a.option("vendor", 0x1002)),
                                static_cast<std::uint16_t>(a.option("device", 0)),
                                static_cast<std::uint8_t>(blocks));
    if (a.has("fill")) {
        const std::size_t end = static_cast<std::size_t>(blocks) * 512;
        for (std::size_t i = end; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(a.option("fill", 0xFF));
    }
    writeFile(dir / fileArg(a, 0, "file"), image);
}

// patch FILE OFFSET BYTE...: sets bytes, growing the file with 0xFF where needed.
void patch(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "file");
    RomBuilder builder(0);
    builder.bytes(0, existingOrEmpty(path));
    const auto offset = FixtureArgs::number(fileArg(a, 1, "offset"));
    for (std::size_t i = 2; i < a.words.size(); ++i)
        builder.byte(offset + i - 2, static_cast<std::uint8_t>(FixtureArgs::number(a.words[i])));
    writeFile(path, builder.build());
}

// text FILE OFFSET WORD...: ASCII text (the words joined by single spaces) at OFFSET.
void text(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "file");
    RomBuilder builder(0);
    builder.bytes(0, existingOrEmpty(path));
    std::string joined;
    for (std::size_t i = 2; i < a.words.size(); ++i) joined += (i > 2 ? " " : "") + a.words[i];
    builder.text(FixtureArgs::number(fileArg(a, 1, "offset")), joined);
    writeFile(path, builder.build());
}

// checksum FILE LENGTH OFFSET: sets the byte at OFFSET so the first LENGTH bytes sum to 0.
void checksum(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "file");
    RomBuilder builder(0);
    builder.bytes(0, readFile(path));
    builder.checksumByte(FixtureArgs::number(fileArg(a, 1, "length")), FixtureArgs::number(fileArg(a, 2, "offset")));
    writeFile(path, builder.build());
}

// copy SRC DST
void copy(const FixtureArgs& a, const std::filesystem::path& dir) {
    writeFile(dir / fileArg(a, 1, "destination"), readFile(dir / fileArg(a, 0, "source")));
}

// place FILE OFFSET SOURCE: the bytes of SOURCE written into FILE at OFFSET, growing FILE with
// 0xFF where needed (an image as it stands inside a container, for example).
void place(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "file");
    RomBuilder builder(0);
    builder.bytes(0, existingOrEmpty(path));
    builder.bytes(FixtureArgs::number(fileArg(a, 1, "offset")), readFile(dir / fileArg(a, 2, "source")));
    writeFile(path, builder.build());
}

// truncate FILE SIZE
void truncate(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "file");
    Bytes data = readFile(path);
    data.resize(FixtureArgs::number(fileArg(a, 1, "size")), 0xFF);
    writeFile(path, data);
}

// nvimage FILE size=N device=D seed=S: an NVIDIA BIOS image with a patterned body and a
// control block carrying version 4.34.20.35.
void nvimage(const FixtureArgs& a, const std::filesystem::path& dir) {
    writeFile(dir / fileArg(a, 0, "file"),
              makeNvImage(a.option("size", 0x10000), static_cast<std::uint16_t>(a.option("device", 0x0322)),
                          static_cast<std::uint32_t>(a.option("seed", 1))));
}

// symlink NAME TARGET: a symbolic link NAME to TARGET, which need not exist (a link a user
// could plant where the program writes).
void symlink(const FixtureArgs& a, const std::filesystem::path& dir) {
    std::filesystem::create_symlink(fileArg(a, 1, "target"), dir / fileArg(a, 0, "name"));
}

// fifo NAME
void fifo(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "name");
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make the FIFO " + path.string());
}

// directory NAME [mode=MODE]: an empty directory, of that mode (octal with a leading 0)
// whatever the umask.
void directory(const FixtureArgs& a, const std::filesystem::path& dir) {
    const auto path = dir / fileArg(a, 0, "name");
    std::filesystem::create_directory(path);
    if (a.options.count("mode") != 0)
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(a.option("mode", 0)));
}

}  // namespace

std::uint64_t FixtureArgs::number(const std::string& text) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty()) throw std::runtime_error("bad number \"" + text + "\"");
    return value;
}

std::uint64_t FixtureArgs::option(const std::string& key, std::uint64_t fallback) const {
    const auto it = options.find(key);
    return it == options.end() ? fallback : number(it->second);
}

const std::map<std::string, FixtureCommand>& fixtureCommands() {
    static const std::map<std::string, FixtureCommand> commands = {
        {"fill", fill}, {"rom", rom}, {"patch", patch}, {"text", text},
        {"checksum", checksum}, {"copy", copy}, {"place", place}, {"truncate", truncate},
        {"makerblock", makerBlockFixture}, {"bmp", bmpFixture}, {"bit", bitFixture},
        {"container", containerFixture}, {"splice", spliceFixture},
        {"nvimage", nvimage}, {"symlink", symlink}, {"fifo", fifo}, {"directory", directory},
    };
    return commands;
}

void runFixtureLine(const std::string& line, const std::filesystem::path& dir) {
    std::istringstream in(line);
    std::string name;
    if (!(in >> name) || name[0] == '#') return;
    FixtureArgs args;
    for (std::string word; in >> word;) {
        const auto eq = word.find('=');
        if (eq != std::string::npos && eq > 0) args.options[word.substr(0, eq)] = word.substr(eq + 1);
        else args.words.push_back(word);
    }
    const auto it = fixtureCommands().find(name);
    if (it == fixtureCommands().end()) throw std::runtime_error("unknown fixture command \"" + name + "\"");
    it->second(args, dir);
}

}  // namespace vorlex::test

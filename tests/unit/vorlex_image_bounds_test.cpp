// vorlex-image at the edges of an image: an image the file ends inside of is cut short, not
// whole, by as little as one byte, and --card says the command's read error for it; --card
// takes an ATI image's PCI data structure only
// when its device id lies inside the image, to its last byte, the way the program command
// reads it. The program itself runs on the same files, so the tool and the command are seen
// to draw the line at the same byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ati_run.h"
#include "image_builder.h"
#include "sim_harness.h"

namespace vorlex {
namespace {

using Json = nlohmann::json;
using test::Bytes;

constexpr std::uint16_t kCardDevice = 0x5159;
constexpr std::size_t kImageBytes = 0x8000;  // 64 blocks of 512
constexpr std::uint8_t kImageBlocks = 0x40;
constexpr std::size_t kChecksumAt = 0x7000;  // clear of every structure the tests move
constexpr std::size_t kDeviceIdEnd = 8;      // "PCIR", vendor id, device id

// vorlex-image --json over the file in dir; the document and the exit status.
Json imageReport(const std::filesystem::path& dir, const std::vector<std::string>& args, int& status) {
    std::string command = "cd '" + dir.string() + "' && timeout 30 '" VORLEX_IMAGE_EXECUTABLE "' --json";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >report.json 2>/dev/null";
    const int raw = std::system(command.c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(dir / "report.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// A sound ATI image of kImageBytes with its PCI data structure at pcirOffset (the bytes of
// the structure past the image, if any, follow it in the file).
Bytes imageWithPcirAt(std::uint16_t pcirOffset) {
    test::RomBuilder rom(kImageBytes, 0x00);
    rom.signature().lengthBlocks(kImageBlocks).pcir(pcirOffset, 0x1002, kCardDevice).checksumByte(kImageBytes, kChecksumAt);
    return rom.build();
}

const Json& check(const Json& report, const std::string& name) {
    for (const Json& c : report[0]["card"]["checks"])
        if (c["check"] == name) return c;
    static const Json none;
    return none;
}

class VorlexImageBounds : public ::testing::Test {
protected:
    test::ScratchDir dir;
};

TEST_F(VorlexImageBounds, AnImageTheFileEndsOneByteShortOfIsCutShort) {
    const Bytes whole = imageWithPcirAt(0x40);
    const struct {
        const char* what;
        std::size_t fileBytes;
        bool whole;
    } cases[] = {
        {"the file holds the image", kImageBytes, true},
        {"one byte short", kImageBytes - 1, false},
        {"half of it", kImageBytes / 2, false},
    };
    for (const auto& c : cases) {
        dir.write("f.rom", Bytes(whole.begin(), whole.begin() + static_cast<long>(c.fileBytes)));
        int status = -1;
        const Json report = imageReport(dir.path(), {"f.rom"}, status);
        const Json& image = report[0]["images"][0];
        EXPECT_EQ(image["length"], kImageBytes) << c.what;
        EXPECT_EQ(image["whole"], c.whole) << c.what;
        EXPECT_EQ(status, c.whole ? 0 : 1) << c.what;

        // What the program command would say of it: a cut file is a read error.
        const Json card = imageReport(dir.path(), {"--card", "1002:5159", "f.rom"}, status);
        const Json& length = check(card, "length against the file");
        ASSERT_FALSE(length.is_null()) << c.what << ": no length check in " << card.dump();
        EXPECT_EQ(length["passes"], c.whole) << c.what;
        EXPECT_EQ(length["says"], c.whole ? "" : "File read error.\n") << c.what;
        EXPECT_EQ(card[0]["card"]["passes"], c.whole) << c.what;
    }
}

// The device id's last byte at the image's last byte passes; one byte further it lies past
// the image (though still in the file), and both the tool and the command say "File read
// error." for it.
TEST_F(VorlexImageBounds, CardCheckTakesTheDeviceIdOnlyInsideTheImage) {
    dir.write("quendrix.cfg", test::exampleConfig());
    const struct {
        const char* what;
        std::uint16_t pcirOffset;
        bool inside;
    } cases[] = {
        {"device id ending at the image's end", kImageBytes - kDeviceIdEnd, true},
        {"device id ending one byte past it", kImageBytes - kDeviceIdEnd + 1, false},
        {"device id well inside", 0x40, true},
    };
    for (const auto& c : cases) {
        const Bytes image = imageWithPcirAt(c.pcirOffset);
        dir.write("f.rom", image);
        int status = -1;
        const Json report = imageReport(dir.path(), {"--card", "1002:5159", "f.rom"}, status);
        const Json& device = check(report, "device id");
        ASSERT_FALSE(device.is_null()) << c.what << ": no device id check in " << report.dump();
        EXPECT_EQ(device["passes"], c.inside) << c.what;
        if (c.inside)
            EXPECT_EQ(device["says"], "   BIOS DeviceID = 0x5159 \n   ASIC DeviceID = 0x5159\n") << c.what;
        else
            EXPECT_EQ(device["says"], "File read error.\n") << c.what;
        EXPECT_EQ(status, c.inside ? 0 : 1) << c.what;

        // The command on a card that holds the image already: it stops at the device id, or
        // finds the ROM programmed.
        Bytes part(image.begin(), image.begin() + kImageBytes);
        part.resize(0x10000, 0xFF);
        dir.write("card.rom", part);
        const test::AtiRun run = test::runAti(
            R"({ "cards": [ { "vendor": "ati", "device": "0x5159", "bus": 1, "slot": 0, "flash": "SST39VF512",
                 "rom": "card.rom" } ] })",
            {"-p", "f.rom"});
        const std::string deviceLines = "   BIOS DeviceID = 0x5159 \n   ASIC DeviceID = 0x5159\n";
        if (c.inside) {
            EXPECT_NE(run.output.find(deviceLines), std::string::npos) << c.what << "\n" << run.output;
            EXPECT_NE(run.output.find("Rom already programmed.\n"), std::string::npos) << c.what << "\n" << run.output;
        } else {
            EXPECT_NE(run.output.find("Parallel ROM\nFile read error.\n"), std::string::npos) << c.what << "\n" << run.output;
            EXPECT_EQ(run.output.find("DeviceID"), std::string::npos) << c.what << "\n" << run.output;
        }
    }
}

}  // namespace
}  // namespace vorlex

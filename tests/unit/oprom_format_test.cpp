// The option-ROM format on images in memory: bounds of the views, the header and PCI data
// structure, the checks and sums, the maker block, containers, the NVIDIA blocks and the
// ATI texts, and those texts as they are shown. Every reader must stay inside the bytes it
// is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Both paths' headers in one file: they name the format's header constants, not copies.
#include "ati/pci_regs.h"
#include "ati_images.h"
#include "image_builder.h"
#include "nv/dspcfg.h"
#include "nv_image_builder.h"
#include "oprom/ati_bios.h"
#include "oprom/checksum.h"
#include "oprom/container.h"
#include "oprom/maker_block.h"
#include "oprom/nv_bios.h"
#include "oprom/rom_header.h"
#include "oprom/visible_text.h"

namespace vorlex::oprom {
namespace {

using test::Bytes;
using test::RomBuilder;

ImageView viewOf(const Bytes& b) { return ImageView(b.data(), b.size()); }

// A view read one byte at a time, as a card window is: the templates' byte loops, where a
// view itself takes the memory paths.
struct ByteByByte {
    ImageView view;
    std::uint8_t operator[](std::uint32_t i) const { return view[i]; }
};

// Bytes that count every read, as a card window counts bus reads.
struct CountingBytes {
    const Bytes& bytes;
    mutable std::vector<std::uint32_t> reads;
    std::uint8_t operator[](std::uint32_t i) const {
        reads.push_back(i);
        return bytes.at(i);
    }
};

TEST(ImageView, ReadsNothingPastItsEnd) {
    const Bytes b = {1, 2, 3, 4, 5};
    const ImageView v = viewOf(b);
    EXPECT_TRUE(v.has(0, 5));
    EXPECT_TRUE(v.has(5, 0));
    EXPECT_FALSE(v.has(4, 2));
    EXPECT_FALSE(v.has(SIZE_MAX, 2));  // no wrap-around
    EXPECT_FALSE(v.has(1, SIZE_MAX));
    EXPECT_EQ(v.word(3), std::optional<std::uint16_t>(0x0504));
    EXPECT_EQ(v.word(4), std::nullopt);
    EXPECT_EQ(v.dword(1), std::optional<std::uint32_t>(0x05040302));
    EXPECT_EQ(v.dword(2), std::nullopt);
    EXPECT_EQ(v[5], 0);  // past the end reads zero
    EXPECT_EQ(v.from(3).size(), 2u);
    EXPECT_EQ(v.from(7).size(), 0u);
    EXPECT_EQ(v.from(1, 2).size(), 2u);
    EXPECT_FALSE(v.textAt(4, "\x05\x06"));
}

TEST(ImageView, SearchCountsOnlyHitsThatLieWholeInside) {
    Bytes b(0x100, 0);
    b[0xF0] = '$'; b[0xF1] = 'K'; b[0xF2] = 'Q';
    const ImageView v = viewOf(b);
    EXPECT_EQ(findWithin(v, "$KQ", 0x80, 0x100), std::optional<std::uint32_t>(0xF0));
    EXPECT_EQ(findWithin(v, "$KQ", 0x80, 0x100, 16), std::optional<std::uint32_t>(0xF0));  // 0xF0 + 16 = end
    EXPECT_EQ(findWithin(v, "$KQ", 0x80, 0x100, 17), std::nullopt);
    EXPECT_EQ(findWithin(v, "$KQ", 0x80, 0xF0), std::nullopt);  // end is exclusive
    // A signature cut by the end of the view is no hit.
    const ImageView cut(b.data(), 0xF2);
    EXPECT_EQ(findWithin(cut, "$KQ", 0x80, 0x1000), std::nullopt);
    EXPECT_EQ(findWithin(ImageView(), "$KQ", 0, 0x1000), std::nullopt);
}

TEST(ImageView, EachComparisonStopsAtItsFirstDifferingByte) {
    const Bytes b = {'$', 'K', 'X', '$', 'K', 'Q'};
    const CountingBytes counted{b, {}};
    EXPECT_EQ(findText(counted, "$KQ", 0, 4), std::optional<std::uint32_t>(3));
    // 0: $ K X; 1: K; 2: X; 3: $ K Q -- in this order, nothing more.
    EXPECT_EQ(counted.reads, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3, 4, 5}));
}

// The templates take shorter paths over a view in memory: each gives what the byte loop
// gives over the same bytes, at the view's end and past it.
TEST(ImageView, MemoryPathsGiveWhatTheByteLoopsGive) {
    Bytes b(0x40);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
    b[0x30] = '$'; b[0x31] = 'K'; b[0x32] = 'Q';
    b[0x3D] = 'P'; b[0x3E] = 'C'; b[0x3F] = 0;  // a text with its zero past the end of a 0x3F view
    struct Search {
        const char* text;
        std::size_t textLength;
        std::uint32_t first, end;
    };
    const Search searches[] = {
        {"$KQ", 3, 0, 0x40}, {"$KQ", 3, 0x31, 0x40}, {"$KQ", 3, 0, 0x30}, {"$KQ", 3, 0x30, 0x31},
        {"$KQ", 3, 0x38, 0x30}, {"PC", 2, 0, 0x1000}, {"PC\0", 3, 0, 0x1000}, {"", 0, 5, 9},
    };
    for (std::size_t size : {std::size_t{0}, std::size_t{0x31}, std::size_t{0x32}, std::size_t{0x33}, std::size_t{0x3E},
                             std::size_t{0x3F}, std::size_t{0x40}}) {
        const ImageView view(b.data(), size);
        const ByteByByte loop{view};
        for (const Search& f : searches) {
            const std::string_view text(f.text, f.textLength);
            EXPECT_EQ(findText(view, text, f.first, f.end), findText(loop, text, f.first, f.end))
                << "size " << size << ", text " << f.text << " from " << f.first << " to " << f.end;
        }
        for (std::uint32_t len : {0u, 1u, 7u, 8u, 9u, 0x31u, 0x3Fu, 0x40u, 0x41u, 0x48u, 0x10000u})
            EXPECT_EQ(fillUnusedSum(view, len), fillUnusedSum(loop, len)) << "size " << size << ", length " << len;
    }
    // A zero byte of the text that lies past the view's end reads as there.
    EXPECT_EQ(findText(ImageView(b.data(), 0x3F), std::string_view("PC\0", 3), 0, 0x40), std::optional<std::uint32_t>(0x3D));
}

TEST(RomHeader, PciDataStructureFieldsAndBounds) {
    RomBuilder rom(0x200, 0x00);
    rom.signature().lengthBlocks(1).pcir(0x40, 0x1002, 0x5159);
    rom.word(0x40 + 0x0A, 0x18).byte(0x40 + 0x0C, 0).byte(0x40 + 0x0D, 0x00).byte(0x40 + 0x0E, 0x00);
    rom.byte(0x40 + 0x0F, 0x03).word(0x40 + 0x10, 1).word(0x40 + 0x12, 0x0102).byte(0x40 + 0x14, 0);
    rom.byte(0x40 + 0x15, 0x80);
    const Bytes b = rom.build();
    const auto d = readPciData(viewOf(b));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->signatureOk);
    EXPECT_EQ(d->ids.offset, 0x40u);
    EXPECT_EQ(d->ids.vendor, 0x1002);
    EXPECT_EQ(d->ids.device, 0x5159);
    EXPECT_EQ(d->classCode, 0x030000u);
    EXPECT_EQ(d->imageLengthUnits, 1);
    EXPECT_EQ(d->codeRevision, 0x0102);
    EXPECT_TRUE(d->lastImage);
    EXPECT_EQ(lengthFromHeader(viewOf(b)), std::optional<std::uint32_t>(512));

    // Ids inside, the rest of the structure not.
    EXPECT_TRUE(readPciIds(ImageView(b.data(), 0x48)));
    EXPECT_FALSE(readPciData(ImageView(b.data(), 0x57)));
    EXPECT_FALSE(readPciIds(ImageView(b.data(), 0x47)));
    EXPECT_FALSE(readPciIds(ImageView(b.data(), 0x19)));  // the pointer itself cut
    // A pointer far past the image.
    Bytes far = b;
    far[0x18] = 0xF0; far[0x19] = 0xFF;
    EXPECT_FALSE(readPciIds(viewOf(far)));
}

TEST(Checksum, ImageCheckOutcomes) {
    const Bytes good = test::makeOptionRom(0x400, 0x1002, 0x5157, 2);
    struct Case {
        const char* what;
        std::size_t at;
        int value;  // -1: leave as it is
        std::size_t size;
        ImageCheck expected;
    };
    const Case cases[] = {
        {"whole and right", 0, -1, 0x400, ImageCheck::Ok},
        {"first byte", 0, 0x54, 0x400, ImageCheck::No55},
        {"second byte", 1, 0xAB, 0x400, ImageCheck::NoAA},
        {"zero length", 2, 0, 0x400, ImageCheck::ZeroLength},
        {"one byte changed", 0x100, 0x42, 0x400, ImageCheck::ChecksumError},
        {"the file ends early", 0, -1, 0x3FF, ImageCheck::CutShort},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.value >= 0) b[c.at] = static_cast<std::uint8_t>(c.value);
        EXPECT_EQ(checkImage(ImageView(b.data(), c.size)), c.expected) << c.what;
    }
    EXPECT_EQ(byteSum(viewOf(good), 0x400), 0);
    EXPECT_EQ(checkImage(ImageView()), ImageCheck::No55);
}

TEST(Checksum, FillUnusedWithFF) {
    const Bytes ones(0x10000, 0x01);
    EXPECT_EQ(fillUnusedSum(viewOf(ones), 0x10000) & 0xFFFF, 0x0000u);  // 65536 x 1 wraps
    const Bytes zeros(0x8000, 0x00);
    EXPECT_EQ(fillUnusedSum(viewOf(zeros), 0x8000) & 0xFFFF, 0x8000u);  // 32768 x 0xFF
    const Bytes big(0x20000, 0x02);
    EXPECT_EQ(fillUnusedSum(viewOf(big), 0x20000), 0x40000u);  // no fill past 64 KiB
}

TEST(MakerBlock, LevelsDecideTheNameAndVersionParts) {
    struct Case {
        std::uint8_t level;
        const char* name;
        bool third;
        std::size_t reads;
    };
    const Case cases[] = {
        {17, "ABCDEFGH", false, 1 + 8 + 2},
        {18, "ABCDEFGHIJKLMNOP", false, 1 + 16 + 2},
        {21, "ABCDEFGHIJKLMNOP", false, 1 + 16 + 2},
        {22, "ABCDEFGHIJKLMNOP", true, 1 + 16 + 3},
    };
    for (const Case& c : cases) {
        test::RomSpec spec;
        spec.maker = test::MakerBlockSpec{};
        spec.maker->offset = 0x100;
        spec.maker->level = c.level;
        spec.maker->name = "ABCDEFGH";
        spec.maker->name2 = "IJKLMNOP";
        spec.maker->versionLetter = 'F';
        spec.maker->versionNumber = 3;
        spec.maker->versionThird = 'a';
        const Bytes b = test::buildRom(spec);
        const auto at = findMakerBlock(viewOf(b), 0x10000, kMakerBlockReach);
        ASSERT_EQ(at, std::optional<std::uint32_t>(0x100));
        const CountingBytes counted{b, {}};
        const MakerInfo m = readMakerBlock(counted, *at);
        EXPECT_STREQ(m.modelName, c.name) << int(c.level);
        EXPECT_EQ(m.versionLetter, 'F');
        EXPECT_EQ(m.versionNumber, 3);
        EXPECT_EQ(m.hasThirdVersionChar, c.third);
        EXPECT_EQ(m.versionThird, c.third ? 'a' : 0);
        EXPECT_EQ(counted.reads.size(), c.reads) << int(c.level);  // only what the level calls for
    }
}

TEST(MakerBlock, ShortFirstNamePartHidesTheSecond) {
    test::RomSpec spec;
    spec.maker = test::MakerBlockSpec{};
    spec.maker->level = 18;
    spec.maker->name = "XYZ";
    spec.maker->name2 = "SECOND";
    const Bytes b = test::buildRom(spec);
    EXPECT_STREQ(readMakerBlock(viewOf(b), 0x100).modelName, "XYZ");
}

TEST(Container, KindAndSlots) {
    const Bytes image = test::makeOptionRom(0x200, 0x1002, 0x5157, 1);
    const Bytes file = test::buildContainer({std::nullopt, std::nullopt, image, std::nullopt, std::nullopt, image});
    EXPECT_EQ(fileKind(viewOf(image)), FileKind::Image);
    EXPECT_EQ(fileKind(viewOf(file)), FileKind::Container);
    const Bytes other = {'M', 'Z', 0, 0};
    EXPECT_EQ(fileKind(viewOf(other)), FileKind::Unknown);
    EXPECT_EQ(fileKind(ImageView(file.data(), 3)), FileKind::Unknown);  // "$KQ" without the 0
    const auto slots = containerSlots(viewOf(file));
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_EQ(slots[i], 0u) << i;
    ASSERT_NE(slots[2], 0u);
    ASSERT_NE(slots[5], 0u);
    EXPECT_TRUE(hasRomSignature(viewOf(file).from(slots[2])));
    EXPECT_TRUE(hasRomSignature(viewOf(file).from(slots[5])));
    // A header cut inside slot 2's offset: the bytes it has, zero for the rest.
    const auto cut = containerSlots(ImageView(file.data(), 4 + 2 * 4 + 1));
    EXPECT_EQ(cut[2], slots[2] & 0xFF);
}

TEST(NvBios, ImageLengthWithDisplayConfigurationBlock) {
    struct Case {
        std::uint8_t blocks, info;
        std::uint16_t blockOffset;
        std::uint8_t count;
        std::size_t size;
        std::optional<std::uint32_t> length;
    };
    const Case cases[] = {
        {0x80, 0x00, 0, 0, 0x10000, 0x10000},
        {0x60, 0x80, 0xC080, 2, 0x10000, 0xC180},
        {0x60, 0x80, 0xC000, 5, 0x10000, 0xC000},  // starts at the image end: counted already
        {0x60, 0x80, 0xC080, 2, 0xC081, std::nullopt},  // the count byte is past the file
        {0x00, 0x00, 0, 0, 0x100, 0},
        {0x60, 0x80, 0xC080, 2, 0x35, std::nullopt},  // the offset is past the file
    };
    for (const Case& c : cases) {
        RomBuilder rom(0x10000, 0x00);
        rom.signature().lengthBlocks(c.blocks).byte(0x34, c.info).word(0x36, c.blockOffset);
        rom.byte(c.blockOffset + 1u, c.count);
        const Bytes b = rom.build();
        EXPECT_EQ(nvImageLength(ImageView(b.data(), c.size)), c.length) << c.blockOffset << " " << c.size;
    }
}

TEST(NvBios, ControlBlockVersionLines) {
    struct Case {
        const char* what;
        bool bmp;
        std::uint8_t bmpVersion;
        bool bit;
        std::size_t size;
        ControlBlockKind kind;
        std::optional<std::string> version;
        const char* line;
    };
    const Case cases[] = {
        {"BMP", true, 1, false, 0x1000, ControlBlockKind::Bmp, " 4.34.20.35", "EEPROM BIOS version is :  4.34.20.35\n"},
        {"BMP version 0", true, 0, false, 0x1000, ControlBlockKind::Bmp, std::nullopt,
         "EEPROM BIOS version is unavailable for Control Block version 0\n"},
        {"BMP before BIT", true, 1, true, 0x1000, ControlBlockKind::Bmp, " 4.34.20.35",
         "EEPROM BIOS version is :  4.34.20.35\n"},
        {"BIT", false, 0, true, 0x1000, ControlBlockKind::Bit, " 5.44.02.10.07",
         "EEPROM BIOS version is :  5.44.02.10.07\n"},
        {"BIT data past the image", false, 0, true, 0x802, ControlBlockKind::Bit, std::nullopt,
         "EEPROM BIOS version is unavailable: the BIOS data lies outside the ROM image\n"},
        {"neither", false, 0, false, 0x1000, ControlBlockKind::None, std::nullopt, kNoControlBlockLine},
    };
    for (const Case& c : cases) {
        RomBuilder rom(0x1000, 0x00);
        rom.signature().lengthBlocks(8);
        if (c.bmp) test::addBmp(rom, 0x200, c.bmpVersion, 0x04342035);
        if (c.bit) {
            test::addBit(rom, 0x300, 2, 0x800);
            rom.bytes(0x800, {0x10, 0x02, 0x44, 0x05, 0x07});
        }
        const Bytes b = rom.build();
        const NvControlBlock block = findControlBlock(ImageView(b.data(), c.size));
        EXPECT_EQ(block.kind, c.kind) << c.what;
        EXPECT_EQ(block.version, c.version) << c.what;
        EXPECT_EQ(block.line, c.line) << c.what;
    }
}

// In an erased image every byte could begin a key (both begin with 0xFF): each search still
// finds the first whole key, and of two BIT signatures with data the later one counts.
TEST(NvBios, ControlBlocksInAnErasedImage) {
    RomBuilder bmp(0x1000, 0xFF);
    bmp.signature().lengthBlocks(8);
    test::addBmp(bmp, 0x201, 1, 0x04342035);
    const Bytes withBmp = bmp.build();
    const NvControlBlock first = findControlBlock(viewOf(withBmp));
    EXPECT_EQ(first.kind, ControlBlockKind::Bmp);
    EXPECT_EQ(first.signature, 0x201u);
    EXPECT_EQ(first.line, "EEPROM BIOS version is :  4.34.20.35\n");

    RomBuilder bit(0x1000, 0xFF);
    bit.signature().lengthBlocks(8);
    test::addBit(bit, 0x300, 2, 0x480);
    test::addBit(bit, 0x500, 0, 0x900);
    bit.bytes(0x480, {0x01, 0x02, 0x03, 0x04, 0x05});
    bit.bytes(0x900, {0x10, 0x02, 0x44, 0x05, 0x07});
    const Bytes withBit = bit.build();
    const NvControlBlock later = findControlBlock(viewOf(withBit));
    EXPECT_EQ(later.kind, ControlBlockKind::Bit);
    EXPECT_EQ(later.signature, 0x500u);
    EXPECT_EQ(later.line, "EEPROM BIOS version is :  5.44.02.10.07\n");
    // Cut just before the second signature's last byte: the first one's data.
    const NvControlBlock cut = findControlBlock(ImageView(withBit.data(), 0x505));
    EXPECT_EQ(cut.signature, 0x300u);
    EXPECT_EQ(cut.line, "EEPROM BIOS version is :  4.03.02.01.05\n");
}

// The key search looks for the key's second byte first: a key is found at every position
// it stands whole, on any background (0x7F: every byte is the BMP key's second byte), and
// one cut by the image's end is not.
TEST(NvBios, KeyFoundWhereverItStandsWhole) {
    constexpr std::size_t kSize = 0x20;
    constexpr std::uint8_t kBmpKey[] = {0xFF, 0x7F, 'N', 'V'};
    for (const std::uint8_t background : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}})
        for (std::size_t at = 0; at < kSize; ++at) {
            Bytes b(kSize, background);
            for (std::size_t k = 0; k < sizeof kBmpKey && at + k < kSize; ++k) b[at + k] = kBmpKey[k];
            const NvControlBlock block = findControlBlock(viewOf(b));
            const bool whole = at + sizeof kBmpKey <= kSize;
            EXPECT_EQ(block.kind, whole ? ControlBlockKind::Bmp : ControlBlockKind::None)
                << "background " << int(background) << ", key at " << at;
            if (whole) {
                EXPECT_EQ(block.signature, at) << "background " << int(background);
            }
        }
}

TEST(NvBios, BitWithoutBiosDataEntry) {
    RomBuilder rom(0x400, 0x00);
    rom.signature().lengthBlocks(2);
    rom.byte(0x3F8, 0xFF).byte(0x3F9, 0xB8).text(0x3FA, "BIT").byte(0x3FD, 0);  // entries would pass the end
    const Bytes b = rom.build();
    const NvControlBlock block = findControlBlock(viewOf(b));
    EXPECT_EQ(block.kind, ControlBlockKind::Bit);
    EXPECT_EQ(block.line, "EEPROM BIOS version is unavailable: the Control Block has no BIOS data entry\n");
}

TEST(NvBios, SourceVersionTextIsReadAsItStands) {
    RomBuilder rom(0x8000, 0x00);
    rom.signature().lengthBlocks(1);  // a 512-byte image: the text lies past it
    rom.text(0x7EF0, "Version 4.34.20.35.00 more");
    const Bytes b = rom.build();
    const auto word = findSourceVersion(viewOf(b));
    ASSERT_EQ(word, std::optional<std::uint32_t>(0x7EF0));
    EXPECT_EQ(sourceVersionText(viewOf(b), *word), "4.34.20.35.00");
    // In memory and byte by byte (as on a card) the search finds the same word, and none
    // that the view cuts.
    for (std::size_t size : {std::size_t{0x7EF6}, std::size_t{0x7EF7}, std::size_t{0x8000}})
        EXPECT_EQ(findSourceVersion(ImageView(b.data(), size)), findSourceVersion(ByteByByte{ImageView(b.data(), size)}))
            << size;
    EXPECT_EQ(findSourceVersion(ImageView(b.data(), 0x7EF6)), std::nullopt);
    // The word must stand whole at or below 0x7EFF.
    RomBuilder late(0x8000, 0x00);
    late.signature().lengthBlocks(1).text(0x7EFA, "Version 4");
    EXPECT_EQ(findSourceVersion(viewOf(late.build())), std::nullopt);
}

TEST(AtiBios, PartNumberFromTheTextTheRomHeaderNames) {
    struct Case {
        std::string text;
        std::optional<std::string> part;
    };
    const Case cases[] = {
        {"113-A1234-100", "113-A1234-100"},
        {"xx 113-A1234-100-EXTRA", "113-A1234-100"},
        {"113-AB", "113-AB"},                          // ends sooner
        {std::string("no\0" "113-A1234-100", 16), std::nullopt},  // past the zero byte
        {"112-", std::nullopt},
    };
    for (const Case& c : cases) {
        test::RomSpec spec;
        spec.partNumberText = c.text;
        const Bytes b = test::buildRom(spec);
        EXPECT_EQ(atiPartNumber(viewOf(b)), c.part) << c.text;
    }
    test::RomSpec spec;
    spec.partNumberText = "113-A1234-100";
    const Bytes b = test::buildRom(spec);
    EXPECT_EQ(atiPartNumber(ImageView(b.data(), 0x49)), std::nullopt);   // header pointer cut
    EXPECT_EQ(atiPartNumber(ImageView(b.data(), 0x245)), "113-A");       // text cut by the view
}

TEST(AtiBios, CardNumberWithoutMakerBlock) {
    struct Case {
        std::uint16_t device;
        std::vector<std::pair<std::uint32_t, std::string>> texts;
        std::uint8_t at0x56;
        std::uint8_t number;
    };
    const Case cases[] = {
        {0x514C, {}, 0, 1},
        {0x5046, {}, 0, 0},
        {0x5157, {{0x150, "tl867"}}, 0, 1},
        {0x5157, {{0x150, "tl832"}}, 0, 0},
        {0x5157, {}, 0, kNoCardNumber},
        {0x5159, {{0x120, "8x16"}}, 0, 0},
        {0x5159, {{0x120, "4x16"}}, '9', 1},
        {0x5159, {{0x120, "4x16"}}, '8', 2},
        {0x5159, {{0x280, "8x16"}}, 0, kNoCardNumber},  // past the scan
        {0x1234, {}, 0, kNoCardNumber},
    };
    for (const Case& c : cases) {
        test::RomSpec spec;
        spec.device = c.device;
        spec.signOn = "";
        spec.texts = c.texts;
        Bytes b = test::buildRom(spec);
        b[0x56] = c.at0x56;
        EXPECT_EQ(atiCardNumberWithoutBlock(viewOf(b)), c.number) << std::hex << c.device;
    }
    test::RomSpec none;
    none.pciData = false;
    EXPECT_EQ(atiCardNumberWithoutBlock(viewOf(test::buildRom(none))), kNoCardNumber);
}

// A ROM's text as the reports show it: control bytes made visible, all else as it stands.
TEST(VisibleText, ShowsEachControlByteAsItsHexAndLeavesTheRest) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"", ""},
        {"113-A1234-100 REV", "113-A1234-100 REV"},
        {"tab\tCR\rLF\n", "tab\tCR\rLF\n"},
        {"\x1b[2J", "\\x1b[2J"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
        {"del\x7f", "del\\x7f"},
        {"\x80\x9b\xc3\xa9\xff", "\x80\x9b\xc3\xa9\xff"},  // 0x9B too: bytes are not read as a charset
        {"\\x1b as text", "\\x1b as text"},
    };
    for (const Case& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
    // Every byte: as it stands, or its escape.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const bool control = (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", b);
        EXPECT_EQ(visibleText(one), control ? std::string(escape) : one) << b;
    }
}

TEST(VisibleText, TheMakerBlocksVersionIsItsLetterNumberAndThirdCharacter) {
    MakerInfo m{};
    m.versionLetter = 'B';
    m.versionNumber = 12;
    EXPECT_EQ(makerVersionText(m), "B12");
    m.hasThirdVersionChar = true;
    m.versionThird = 'a';
    EXPECT_EQ(makerVersionText(m), "B12a");
    // A zero letter is a byte of the text like any other: shown, not dropped.
    m.versionLetter = 0;
    m.versionNumber = 255;
    EXPECT_EQ(makerVersionText(m), std::string("\0" "255a", 5));
    EXPECT_EQ(visibleText(makerVersionText(m)), "\\x00255a");
}

}  // namespace
}  // namespace vorlex::oprom

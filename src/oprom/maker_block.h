// The maker information block: "$KQ" at or after offset 0x80, its level, the model name, the
// BIOS version and the card number (the board-variant byte both a card's ROM and an image
// carry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "oprom/image_view.h"

namespace vorlex::oprom {

inline constexpr const char* kMakerSignature = "$KQ";
inline constexpr std::uint32_t kMakerBlockSearchStart = 0x80;
inline constexpr std::uint32_t kMakerBlockLevel = 3;
inline constexpr std::uint32_t kMakerBlockName1 = 4;
inline constexpr std::uint32_t kMakerBlockName2 = 32;
inline constexpr std::uint32_t kMakerBlockNamePart = 8;
inline constexpr std::uint32_t kMakerBlockVersionLetter = 12;
inline constexpr std::uint32_t kMakerBlockVersionNumber = 13;
inline constexpr std::uint32_t kMakerBlockCardNumber = 14;
inline constexpr std::uint32_t kMakerBlockVersionThird = 189;
inline constexpr std::uint32_t kMakerBlockReach = 190;  // bytes from '$' the fields span
inline constexpr std::uint8_t kLevelSecondName = 0x11;   // above: the name has a second part
inline constexpr std::uint8_t kLevelThirdVersion = 0x15; // above: the version has a third character
inline constexpr std::uint8_t kNoCardNumber = 0xFF;      // a card without one takes every image

struct MakerInfo {
    std::uint8_t level;
    char modelName[2 * kMakerBlockNamePart + 1];  // shown up to its first zero byte
    char versionLetter;
    int versionNumber;
    bool hasThirdVersionChar;
    char versionThird;  // 0 unless hasThirdVersionChar
};

// Reads the block whose '$' stands at at: the level, the first name part, the second when
// the level calls for it, the version letter and number, the third version character when
// the level calls for it, each byte once and in that order (on a card window, bus reads).
template <class Bytes>
MakerInfo readMakerBlock(const Bytes& bytes, std::uint32_t at) {
    MakerInfo m{};
    m.level = static_cast<std::uint8_t>(bytes[at + kMakerBlockLevel]);
    for (std::uint32_t i = 0; i < kMakerBlockNamePart; ++i)
        m.modelName[i] = static_cast<char>(static_cast<std::uint8_t>(bytes[at + kMakerBlockName1 + i]));
    if (m.level > kLevelSecondName)
        for (std::uint32_t i = 0; i < kMakerBlockNamePart; ++i)
            m.modelName[kMakerBlockNamePart + i] =
                static_cast<char>(static_cast<std::uint8_t>(bytes[at + kMakerBlockName2 + i]));
    m.versionLetter = static_cast<char>(static_cast<std::uint8_t>(bytes[at + kMakerBlockVersionLetter]));
    m.versionNumber = static_cast<std::uint8_t>(bytes[at + kMakerBlockVersionNumber]);
    m.hasThirdVersionChar = m.level > kLevelThirdVersion;
    if (m.hasThirdVersionChar)
        m.versionThird = static_cast<char>(static_cast<std::uint8_t>(bytes[at + kMakerBlockVersionThird]));
    return m;
}

// The BIOS version as the block gives it: the letter, the number in decimal, the third
// character where there is one. The bytes as they stand (visibleText makes them fit to show).
std::string makerVersionText(const MakerInfo& maker);

// The first "$KQ" from 0x80 that starts below end and from which reach bytes (at least the
// signature) lie inside the view.
std::optional<std::uint32_t> findMakerBlock(const ImageView& image, std::uint32_t end, std::size_t reach);

}  // namespace vorlex::oprom

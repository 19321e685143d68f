#include "ati/maker_block.h"

#include <cstring>

#include "ati/pci_regs.h"

namespace vorlex {
namespace {

constexpr DWORD kLevel = 3;
constexpr DWORD kNameFirst = 4;
constexpr DWORD kNameSecond = 32;
constexpr DWORD kNamePart = 8;
constexpr DWORD kVersionLetter = 12;
constexpr DWORD kVersionNumber = 13;
constexpr DWORD kVersionThird = 189;
constexpr BYTE kLevelSecondName = 0x11;   // above: the name has a second part
constexpr BYTE kLevelThirdVersion = 0x15; // above: the version has a third character

}  // namespace

MakerInfo readMakerBlock(const BYTE* block) {
    MakerInfo m{};
    const BYTE level = block[kLevel];
    std::memcpy(m.modelName, block + kNameFirst, kNamePart);
    if (level > kLevelSecondName) std::memcpy(m.modelName + kNamePart, block + kNameSecond, kNamePart);
    m.versionLetter = static_cast<char>(block[kVersionLetter]);
    m.versionNumber = block[kVersionNumber];
    m.hasThirdVersionChar = level > kLevelThirdVersion;
    m.versionThird = static_cast<char>(block[kVersionThird]);
    m.cardNumber = block[kMakerBlockCardNumber];
    return m;
}

}  // namespace vorlex

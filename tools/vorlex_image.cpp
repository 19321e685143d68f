// vorlex-image: looks inside BIOS image files without a card. For each file and each image
// in it: where it stands, its header, length and checksum, its PCI data structure, and what
// the flash utility reads of it (ATI: part number, maker block, card number; NVIDIA: BIOS
// version line, CRC-32, source BIOS version, control block); --card tells what the program
// command would say of the file for a card, --diff where two images differ.
//
// Exit status: 0 every image whole and its checksum right (--diff: the files are the same);
// 1 a check failed (--diff: they differ); 2 a file could not be read, or a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/vorlex.h"
#include "image_diff.h"
#include "oprom/ati_bios.h"
#include "oprom/checksum.h"
#include "oprom/container.h"
#include "oprom/crc32.h"
#include "oprom/image_view.h"
#include "oprom/maker_block.h"
#include "oprom/nv_bios.h"
#include "oprom/rom_header.h"
#include "oprom/visible_text.h"

namespace {

using namespace vorlex::oprom;
using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxFileBytes = 16u << 20;  // 16 MiB: larger files are no BIOS images
constexpr std::uint32_t kProgramReadLimit = 0x10000;  // what -p reads of an image to judge it
constexpr std::uint32_t kAtiProgramBuffer = 0x30000;  // the ATI -p buffer
constexpr std::uint16_t kVendorAti = 0x1002;
constexpr std::uint16_t kVendorNvidia = 0x10DE;
// One past the card number's offset in the block, so that a block found with this reach includes
// the number byte that is read from it.
constexpr std::uint32_t kCardNumberReach = kMakerBlockCardNumber + 1;
constexpr std::uint32_t kMakerSearchEnd = 0xFFFD;  // the signature's last byte at 0xFFFE
constexpr std::uint8_t kCodeTypeEfi = 3;
// The values rise with severity: main keeps the largest over all files with std::max, so a new
// status has to fit this order.
constexpr int kStatusOk = 0;
constexpr int kStatusCheckFailed = 1;
constexpr int kStatusUnreadable = 2;

// The attribute lets GCC and Clang check the arguments against the format string, as they do for
// printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    // At most 511 characters are kept; longer text, such as a message with a very long file name,
    // is cut there.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A message the program prints, shown on one line: its line feeds as \n.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else out.push_back(c);
    }
    return out + "\"";
}

// ---- reading a file ----

struct FileData {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty when read
};

// Reads the file whole; directories, FIFOs, devices and files over 16 MiB are refused. The
// file is opened without blocking and judged by its descriptor, so nothing swapped in
// between a look and the open is read.
FileData readFile(const std::string& name) {
    FileData f{name, {}, {}};
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        f.error = std::strerror(errno);
        return f;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        f.error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        f.error = "is a directory";
    } else if (S_ISFIFO(st.st_mode)) {
        f.error = "is a FIFO, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        // Comes before the size test, because st_size tells the length of the contents for a
        // regular file but not for a device.
        f.error = "is not a regular file";
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        f.error = "is larger than 16 MiB";
    }
    if (!f.error.empty()) {
        ::close(fd);
        return f;
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal that arrives before any data is no failure; the read is simply made again.
            if (errno == EINTR) continue;
            f.error = std::strerror(errno);
            break;
        }
        if (got == 0) break;
        f.bytes.insert(f.bytes.end(), chunk, chunk + got);
        // Tested after each chunk, so the vector passes the limit by no more than one chunk of 64
        // KiB before the file is refused.
        if (f.bytes.size() > kMaxFileBytes) {  // it grew while being read
            f.error = "is larger than 16 MiB";
            break;
        }
    }
    ::close(fd);
    // Half-read contents are dropped: a set error means no bytes, and examineFile looks no further
    // than the error.
    if (!f.error.empty()) f.bytes.clear();
    return f;
}

// ---- what one image holds ----

struct AtiInfo {
    std::optional<std::string> partNumber;
    std::uint8_t cardNumber = kNoCardNumber;
    bool cardNumberFromBlock = false;
};

// The two lengths in play differ: romSize comes from nvImageLength and is empty when the header is
// cut short, while crc32 is empty whenever the file does not hold romSize bytes.
struct NvInfo {
    std::optional<std::uint32_t> romSize;
    NvControlBlock control;
    std::optional<std::uint32_t> crc32;  // the CRC the version report prints
    std::optional<std::string> sourceVersion;
    std::uint8_t cardNumber = kNoCardNumber;
};

// One image as examine found it. The offsets in pci, makerBlock and the control block count from
// the image's start, not the file's, so anything that reports file positions has to add offset.
struct Image {
    std::uint32_t offset = 0;
    std::optional<int> slot;  // of a container
    ImageView view;           // from offset to the end of the file
    bool signatureOk = false;
    std::uint32_t length = 0;  // length byte x 512
    bool whole = false;        // the file holds the length from offset
    std::uint8_t checksum = 0;
    bool checksumOk = false;
    bool checksumRequired = true;  // EFI images carry no checksum
    std::optional<PciData> pci;
    std::optional<std::uint32_t> makerBlock;  // as -v finds it, on both paths
    std::optional<MakerInfo> maker;
    std::optional<AtiInfo> ati;
    std::optional<NvInfo> nv;
    std::optional<bool> hdcpInside;  // for the HDCP chips
};

// The first kProgramReadLimit bytes of the image, zero-filled, as -p reads them.
std::vector<std::uint8_t> programRead(const ImageView& view) {
    std::vector<std::uint8_t> buf(kProgramReadLimit, 0);
    // A 48 KiB image fills the first 0xC000 bytes and leaves the last 0x4000 zero; a longer one is
    // cut at 64 KiB.
    std::copy_n(view.data(), std::min<std::size_t>(view.size(), buf.size()), buf.begin());
    return buf;
}

// The ATI card-number rule of -p: the block from 0x80 below the image length, else the
// rule by device id and board markers.
std::pair<std::uint8_t, bool> atiImageCardNumber(const ImageView& view, std::uint32_t length) {
    const ImageView read = view.from(0, kProgramReadLimit);
    // The search ends at the image's own length, so a block behind it, perhaps of the next image
    // in a chain, does not count. The flag returned with the number tells the report which of the
    // two rules gave it.
    if (const auto block = findMakerBlock(read, length, kCardNumberReach)) return {read[*block + kMakerBlockCardNumber], true};
    return {atiCardNumberWithoutBlock(read), false};
}

// The NVIDIA rule: the block anywhere from 0x80 in the 64 KiB read, no other rule.
std::uint8_t nvImageCardNumber(const ImageView& view) {
    const std::vector<std::uint8_t> buf = programRead(view);
    // Searches the padded copy, not the file's view, so the limit of 64 KiB lies within the buffer
    // even for a short file.
    const ImageView read(buf.data(), buf.size());
    const auto block = findMakerBlock(read, kProgramReadLimit, kCardNumberReach);
    return block ? read[*block + kMakerBlockCardNumber] : kNoCardNumber;
}

// Where the image and its parts lie: the offset, the length byte's length, the PCI data
// structure, the maker block and the HDCP kilobyte. All that --diff needs, and what leads a
// chain on to its next image.
Image layoutOf(const ImageView& file, std::uint32_t offset, std::optional<int> slot) {
    Image im;
    im.offset = offset;
    im.slot = slot;
    im.view = file.from(offset);
    im.length = im.view[kRomLengthByte] * kRomLengthUnit;
    im.pci = readPciData(im.view);
    // -v looks for the block's signature in [0x80, 0xFFFE].
    im.makerBlock = findMakerBlock(im.view, kMakerSearchEnd, 0);
    const std::uint16_t vendor = im.pci ? im.pci->ids.vendor : 0;
    const std::uint16_t device = im.pci ? im.pci->ids.device : 0;
    if (vendor == kVendorAti && isHdcpChip(device)) im.hdcpInside = im.length > kHdcpAreaStart;
    return im;
}

// The layout, the checks and what the program reads of the image.
Image examine(const ImageView& file, std::uint32_t offset, std::optional<int> slot) {
    Image im = layoutOf(file, offset, slot);
    im.signatureOk = hasRomSignature(im.view);
    im.whole = im.length != 0 && im.view.has(0, im.length);
    im.checksum = byteSum(im.view, im.length);
    im.checksumOk = checkImage(im.view) == ImageCheck::Ok;
    im.checksumRequired = !(im.pci && im.pci->codeType == kCodeTypeEfi);
    if (im.makerBlock) im.maker = readMakerBlock(im.view, *im.makerBlock);
    const std::uint16_t vendor = im.pci ? im.pci->ids.vendor : 0;
    if (vendor == kVendorAti) {
        AtiInfo a;
        a.partNumber = atiPartNumber(im.view.from(0, kAtiProgramBuffer));
        std::tie(a.cardNumber, a.cardNumberFromBlock) = atiImageCardNumber(im.view, im.length);
        im.ati = a;
    } else if (vendor == kVendorNvidia) {
        NvInfo n;
        n.romSize = nvImageLength(im.view);
        const std::uint32_t size = n.romSize.value_or(0);
        const ImageView rom = im.view.has(0, size) ? im.view.from(0, size) : im.view;
        n.control = findControlBlock(rom);
        if (size != 0 && im.view.has(0, size)) n.crc32 = ~BufCrc32(im.view.data(), size);
        if (const auto word = findSourceVersion(im.view)) n.sourceVersion = sourceVersionText(im.view, *word);
        n.cardNumber = nvImageCardNumber(im.view);
        im.nv = n;
    }
    return im;
}

struct FileReport {
    FileData data;
    FileKind kind = FileKind::Unknown;
    std::vector<Image> images;
};

using ImageReader = Image (*)(const ImageView& file, std::uint32_t offset, std::optional<int> slot);

FileReport examineFile(FileData data, ImageReader readImage = examine) {
    FileReport r;
    r.data = std::move(data);
    if (!r.data.error.empty()) return r;
    const ImageView file(r.data.bytes.data(), r.data.bytes.size());
    r.kind = fileKind(file);
    if (r.kind == FileKind::Container) {
        const auto slots = containerSlots(file);
        for (int s = 0; s < kContainerSlots; ++s)
            if (slots[s] != 0) r.images.push_back(readImage(file, slots[s], s));
    } else if (r.kind == FileKind::Image) {
        // A plain file may hold a chain of images (one for each code type); the PCI data
        // structure's image length and last-image flag lead from one to the next.
        std::uint32_t offset = 0;
        for (;;) {
            r.images.push_back(readImage(file, offset, std::nullopt));
            const Image& im = r.images.back();
            if (!im.pci || im.pci->lastImage || im.pci->imageLengthUnits == 0) break;
            const std::uint64_t next = offset + static_cast<std::uint64_t>(im.pci->imageLengthUnits) * kRomLengthUnit;
            if (next >= file.size() || !hasRomSignature(file.from(static_cast<std::size_t>(next)))) break;
            offset = static_cast<std::uint32_t>(next);
        }
    }
    return r;
}

// An EFI image is let off the checksum alone; its signature and its length must still be right.
bool imageSound(const Image& im) { return im.signatureOk && im.whole && (im.checksumOk || !im.checksumRequired); }

int fileStatus(const FileReport& r) {
    if (!r.data.error.empty()) return kStatusUnreadable;
    // A container with every slot empty has no image that could fail, so it is caught here and not
    // by the loop.
    if (r.kind == FileKind::Unknown || r.images.empty()) return kStatusCheckFailed;
    for (const Image& im : r.images)
        if (!imageSound(im)) return kStatusCheckFailed;
    return kStatusOk;
}

// ---- --card: what the program command would say ----

struct Card {
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::optional<std::uint8_t> cardNumber;  // the number the card's ROM carries, when given
};

// One step of the program command with the message it would print; says is empty where the program
// stays silent.
struct Check {
    std::string name;
    bool passed;
    std::string says;  // what the program prints
};

// chosen may stay empty although checks were made, as for a file of unknown kind. cardPasses
// counts that as a failure.
struct CardReport {
    std::optional<std::size_t> chosen;  // index into the images
    std::vector<Check> checks;
    std::vector<std::string> notes;
};

bool cardTakes(const Card& card, std::uint8_t imageNumber) {
    // A card whose number is unknown or 0xFF takes any image. Otherwise the numbers must be equal,
    // so a card with number 0x12 refuses an image that carries 0xFF.
    return !card.cardNumber || *card.cardNumber == kNoCardNumber || *card.cardNumber == imageNumber;
}

std::uint8_t programCardNumber(const Card& card, const Image& im) {
    // The card's vendor picks the rule, not the image's: an ATI image offered to an NVIDIA card is
    // read by the NVIDIA rule.
    if (card.vendor == kVendorNvidia) return nvImageCardNumber(im.view);
    return atiImageCardNumber(im.view, im.length).first;
}

// Goes through the program command's steps for this card: choice of the image first, then the
// checks of the card's vendor. A return in the middle leaves the later checks out of the report; a
// failure without a return is listed and the checks after it still run.
CardReport checkForCard(const FileReport& r, const Card& card) {
    CardReport c;
    const bool nvidia = card.vendor == kVendorNvidia;
    if (r.kind == FileKind::Unknown) {
        c.checks.push_back({"file kind", false, "The file is not for Morvane VGA BIOS !!!\n"});
        // The ATI path ends here. The NVIDIA path goes on with no image chosen, and the view below
        // is then the whole file.
        if (!nvidia) return c;
        c.notes.push_back("the NVIDIA path goes on and programs the file from offset 0");
    }
    // The container's choice: the first slot whose card number the card takes.
    std::optional<std::size_t> chosen;
    if (r.kind == FileKind::Container) {
        for (std::size_t i = 0; i < r.images.size() && !chosen; ++i)
            if (cardTakes(card, programCardNumber(card, r.images[i]))) chosen = i;
        if (!chosen) {
            c.checks.push_back({"container choice", false, "\nThe VGA BIOS file does not match with VGA card!\n"});
            return c;
        }
        const Image& im = r.images[*chosen];
        // Affects only the message; the check passes either way.
        const bool newest = findMakerBlock(im.view.from(0, kProgramReadLimit), kProgramReadLimit, 3).has_value();
        c.checks.push_back({format("container choice: slot %d", *im.slot), true,
                            newest ? "\nThe current BIOS version is the newest.\n" : ""});
    } else if (r.kind == FileKind::Image) {
        // A plain file offers its first image alone, however long its chain. A wrong card number
        // is listed as a failure, but the image stays chosen and the later checks are made on it.
        chosen = 0;
        if (card.cardNumber && !cardTakes(card, programCardNumber(card, r.images[0])))
            c.checks.push_back({"card number", false, "\nThe VGA BIOS file does not match with VGA card!\n"});
    }
    if (!card.cardNumber)
        c.notes.push_back("the card's number is not known: taken as a card that carries none (give it as "
                          "VENDOR:DEVICE:NUMBER)");
    c.chosen = chosen;
    const ImageView file(r.data.bytes.data(), r.data.bytes.size());
    const ImageView view = chosen ? r.images[*chosen].view : file;
    const std::uint32_t length = view[kRomLengthByte] * kRomLengthUnit;

    if (nvidia) {
        const auto claimed = nvImageLength(view);
        if (!claimed)
            c.checks.push_back({"length against the file", false,
                                format("Error: the image in %s is cut short: the file ends inside its header.\n",
                                       r.data.name.c_str())});
        else if (view.size() < *claimed)
            c.checks.push_back({"length against the file", false,
                                format("Error: the image in %s is cut short: the file holds %u of its %u bytes.\n",
                                       r.data.name.c_str(), static_cast<unsigned>(view.size()), *claimed)});
        else
            c.checks.push_back({"length against the file", true, ""});
        // The ids come from the 64 KiB copy, so a structure further on in the file is not seen.
        // The view over the copy is cut to the file's size, which keeps the zero padding from
        // being read as ids.
        const std::vector<std::uint8_t> buf = programRead(view);
        const auto ids = readPciIds(ImageView(buf.data(), std::min<std::size_t>(view.size(), buf.size())));
        if (!ids)
            c.checks.push_back({"PCI ids", false, "WARNING: ROMfile PCI data structure lies beyond the bytes read from the file\n"});
        else if (ids->vendor == card.vendor && ids->device == card.device)
            c.checks.push_back({"PCI ids", true, "ROM file and chip PCI Vendor, Device IDs match.\n"});
        else
            c.checks.push_back({"PCI ids", false,
                                format("WARNING: ROMfile PCI Vendor, Device ID (%04Xh,%04Xh), doesn't match\n"
                                       "            chip PCI Vendor, Device ID (%04Xh,%04Xh)\n",
                                       ids->vendor, ids->device, card.vendor, card.device)});
        c.notes.push_back("on differing ids the program asks \"Continue anyway? [y|n]\"");
        return c;
    }

    // The ATI program command, in its order.
    const std::uint32_t wanted = length;
    const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::size_t>(view.size(), kAtiProgramBuffer));
    // With a length byte of 0x80 and only 0xC000 bytes held, wanted is 0x10000 and len 0xC000, so
    // the check below fails. The largest length, 255 x 512 = 0x1FE00, is under the buffer size, so
    // it takes a short file to make len the smaller.
    const std::uint32_t len = std::min(wanted, held);
    if (len == 0 || len < wanted) {
        c.checks.push_back({"length against the file", false, "File read error.\n"});
        return c;
    }
    c.checks.push_back({"length against the file", true, ""});
    const auto pointer = view.word(kRomPciDataPointer);
    // The two bytes of the device id must end within len. That makes the word below readable, and
    // its optional is used there without another test.
    if (!pointer || *pointer == 0 || *pointer + kPciDataDeviceId + 2 > len) {
        c.checks.push_back({"device id", false, "File read error.\n"});
        return c;
    }
    const std::uint16_t biosDevice = *view.word(*pointer + kPciDataDeviceId);
    std::string says = format("   BIOS DeviceID = 0x%04X \n   ASIC DeviceID = 0x%04X\n", biosDevice, card.device);
    const bool deviceOk = biosDevice == card.device;
    if (!deviceOk)
        says += format("\nError: ASIC DeviceID does not match with BIOS file \"%s\" DeviceID!\n", r.data.name.c_str());
    // Differing ids do not end the list: the checksum and the HDCP size are still checked.
    c.checks.push_back({"device id", deviceOk, says});
    c.notes.push_back("the device ids are compared whole; quendrix.cfg's id mask may take more");
    // The view is cut to len, so whatever follows the image in the file has no part in the
    // verdict.
    switch (checkImage(view.from(0, len))) {
    case ImageCheck::Ok:
        c.checks.push_back({"checksum", true, ""});
        break;
    case ImageCheck::No55:
    case ImageCheck::NoAA:
        c.checks.push_back({"checksum", false, "55AA not found in rom file.\n"});
        break;
    case ImageCheck::ZeroLength:
        c.checks.push_back({"checksum", false, "Length in ROM header = 0 in rom file\n"});
        break;
    case ImageCheck::CutShort:
    case ImageCheck::ChecksumError:
        c.checks.push_back({"checksum", false, "Rom file data checksum error.\n"});
        break;
    }
    if (isHdcpChip(card.device)) {
        // Here the card's device decides whether the area matters, while examine goes by the
        // device named in the image. A length of exactly 0xFC00 still fits.
        const bool fits = len <= kHdcpAreaStart;
        c.checks.push_back({"HDCP size", fits, fits ? "" : "File too large, can't write to HDCP area!\n"});
    }
    c.notes.push_back("the part number and version are checked against the card's ROM, which is not here");
    return c;
}

bool cardPasses(const CardReport& c) {
    for (const Check& k : c.checks)
        if (!k.passed) return false;
    // Having no failed check is not enough; an image must also have been chosen.
    return c.chosen.has_value();
}

// ---- text output ----

const char* kindName(FileKind k) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a FileKind is added.
    switch (k) {
    case FileKind::Image: return "image";
    case FileKind::Container: return "container";
    case FileKind::Unknown: break;
    }
    return "unknown";
}

const char* codeTypeName(std::uint8_t t) {
    switch (t) {
    case 0: return "x86 BIOS";
    case 1: return "Open Firmware";
    case 2: return "HP PA RISC";
    case 3: return "EFI";
    default: return "other";
    }
}

// The texts the image carries, in text and JSON alike, as they may be shown.
std::string modelName(const MakerInfo& m) { return visibleText(m.modelName); }
std::string makerVersion(const MakerInfo& m) { return visibleText(makerVersionText(m)); }

std::string cardNumberText(std::uint8_t n) {
    return n == kNoCardNumber ? "0xFF (none: fits only a card without a number)" : format("%u", n);
}

void printImage(const Image& im, std::size_t fileSize) {
    if (im.slot) std::printf("image in slot %d at 0x%X\n", *im.slot, im.offset);
    else std::printf("image at 0x%X\n", im.offset);
    std::printf("  signature 55 AA: %s\n", im.signatureOk ? "yes" : "no");
    const std::size_t held = fileSize > im.offset ? fileSize - im.offset : 0;
    std::printf("  length: %u x 512 = %u bytes; the file holds %zu from here: %s\n", im.view[kRomLengthByte],
                im.length, held, im.length == 0 ? "no length" : im.whole ? "whole" : "cut short");
    std::printf("  checksum: 0x%02X (%s)\n", im.checksum,
                im.checksumOk ? "right" : im.checksumRequired ? "wrong" : "not zero; EFI images carry none");
    if (im.pci) {
        const PciData& p = *im.pci;
        std::printf("  PCI data structure at 0x%X%s: vendor %04X, device %04X, class %06X, revision %04X, "
                    "code type %u (%s), last image: %s\n",
                    p.ids.offset, p.signatureOk ? "" : " (no \"PCIR\" there)", p.ids.vendor, p.ids.device,
                    p.classCode, p.codeRevision, p.codeType, codeTypeName(p.codeType), p.lastImage ? "yes" : "no");
    } else {
        std::printf("  PCI data structure: none inside the image\n");
    }
    if (im.ati || im.nv) {
        if (im.maker) {
            std::printf("  maker information block at 0x%X, level %u\n", *im.makerBlock, im.maker->level);
            std::printf("    VGA card Model name: %s\n", modelName(*im.maker).c_str());
            std::printf("    BIOS version: %s\n", makerVersion(*im.maker).c_str());
        } else {
            std::printf("  maker information block: none\n");
        }
    }
    if (im.ati) {
        const AtiInfo& a = *im.ati;
        std::printf("  ATI part number: %s\n", a.partNumber ? visibleText(*a.partNumber).c_str() : "none");
        std::printf("  card number (-p): %s, %s\n", cardNumberText(a.cardNumber).c_str(),
                    a.cardNumberFromBlock ? "from the maker block" : "by the rule for images without a block");
    }
    if (im.nv) {
        const NvInfo& n = *im.nv;
        if (n.romSize) std::printf("  ROM size = %u bytes\n", *n.romSize);
        else std::printf("  ROM size: the header is cut short\n");
        std::printf("  %s", n.control.line.c_str());
        if (n.crc32) std::printf("  EEPROM BIOS ~CRC32  is : %08Xh\n", *n.crc32);
        else std::printf("  EEPROM BIOS ~CRC32: the file does not hold the ROM size\n");
        if (n.sourceVersion) std::printf("  Nvidia source BIOS version %s\n", visibleText(*n.sourceVersion).c_str());
        switch (n.control.kind) {
        case ControlBlockKind::Bmp:
            std::printf("  BIOS Control Block: BMP at 0x%zX, version %u\n", n.control.signature,
                        im.view[n.control.signature + kBmpControlVersion]);
            break;
        case ControlBlockKind::Bit:
            if (n.control.bitHasData)
                std::printf("  BIOS Control Block: BIT at 0x%zX, BIOS data at 0x%zX\n", n.control.signature,
                            n.control.biosData);
            else std::printf("  BIOS Control Block: BIT at 0x%zX, no BIOS data entry\n", n.control.signature);
            break;
        case ControlBlockKind::None:
            std::printf("  BIOS Control Block: none\n");
            break;
        }
        std::printf("  card number (-p): %s\n", cardNumberText(n.cardNumber).c_str());
    }
    if (im.hdcpInside)
        std::printf("  HDCP kilobyte 0xFC00-0xFFFF: %s\n", *im.hdcpInside ? "inside the image" : "outside the image");
}

void printCard(const CardReport& c, const FileReport& r, const Card& card) {
    std::printf("for card %04X:%04X:", card.vendor, card.device);
    if (c.chosen) {
        const Image& im = r.images[*c.chosen];
        if (im.slot) std::printf(" the program takes the image in slot %d at 0x%X\n", *im.slot, im.offset);
        else std::printf(" the program takes the image at 0x%X\n", im.offset);
    } else {
        std::printf(" the program takes no image of this file\n");
    }
    // The message goes through quoted, so that its line feeds do not break the one line each check
    // gets.
    for (const Check& k : c.checks)
        std::printf("  %s: %s%s%s\n", k.name.c_str(), k.passed ? "passes" : "FAILS", k.says.empty() ? "" : ", says ",
                    k.says.empty() ? "" : quoted(k.says).c_str());
    for (const std::string& n : c.notes) std::printf("  note: %s\n", n.c_str());
}

// ---- JSON ----

template <class T>
Json orNull(const std::optional<T>& v) {
    // The key stays in the object with null, so a reader can tell a value that was not found from
    // a key that does not apply.
    return v ? Json(*v) : Json(nullptr);
}

Json imageJson(const Image& im) {
    Json j;
    j["offset"] = im.offset;
    j["slot"] = orNull(im.slot);
    j["length"] = im.length;
    j["whole"] = im.whole;
    j["signature_ok"] = im.signatureOk;
    j["checksum"] = im.checksum;
    j["checksum_ok"] = im.checksumOk;
    j["checksum_required"] = im.checksumRequired;
    j["vendor"] = im.pci ? Json(im.pci->ids.vendor) : Json(nullptr);
    j["device"] = im.pci ? Json(im.pci->ids.device) : Json(nullptr);
    j["class"] = im.pci ? Json(im.pci->classCode) : Json(nullptr);
    j["revision"] = im.pci ? Json(im.pci->codeRevision) : Json(nullptr);
    j["code_type"] = im.pci ? Json(im.pci->codeType) : Json(nullptr);
    j["last_image"] = im.pci ? Json(im.pci->lastImage) : Json(nullptr);
    j["part_number"] = im.ati && im.ati->partNumber ? Json(visibleText(*im.ati->partNumber)) : Json(nullptr);
    j["bios_version"] = im.nv ? orNull(im.nv->control.version) : Json(nullptr);
    j["crc32"] = im.nv ? orNull(im.nv->crc32) : Json(nullptr);
    if (im.ati) {
        j["card_number"] = im.ati->cardNumber;
    }
    if (im.ati || im.nv) {
        j["model_name"] = im.maker ? Json(modelName(*im.maker)) : Json(nullptr);
        j["maker_bios_version"] = im.maker ? Json(makerVersion(*im.maker)) : Json(nullptr);
    }
    if (im.nv) {
        j["card_number"] = im.nv->cardNumber;
        j["rom_size"] = orNull(im.nv->romSize);
        j["source_bios_version"] = im.nv->sourceVersion ? Json(visibleText(*im.nv->sourceVersion)) : Json(nullptr);
        j["control_block"] = im.nv->control.kind == ControlBlockKind::Bmp   ? "BMP"
                             : im.nv->control.kind == ControlBlockKind::Bit ? "BIT"
                                                                            : "none";
    }
    if (im.hdcpInside) j["hdcp_inside"] = *im.hdcpInside;
    return j;
}

// A file that could not be read keeps the same first keys, with null for size and kind and no
// images, and gains "error". The "card" object appears only with --card and a file that was read.
Json fileJson(const FileReport& r, const std::optional<Card>& card) {
    Json j;
    j["file"] = r.data.name;
    if (!r.data.error.empty()) {
        j["size"] = nullptr;
        j["kind"] = nullptr;
        j["images"] = Json::array();
        j["error"] = r.data.error;
        return j;
    }
    j["size"] = r.data.bytes.size();
    j["kind"] = kindName(r.kind);
    j["images"] = Json::array();
    for (const Image& im : r.images) j["images"].push_back(imageJson(im));
    if (card) {
        const CardReport c = checkForCard(r, *card);
        Json cj;
        cj["chosen_offset"] = c.chosen ? Json(r.images[*c.chosen].offset) : Json(nullptr);
        cj["passes"] = cardPasses(c);
        cj["checks"] = Json::array();
        for (const Check& k : c.checks) cj["checks"].push_back({{"check", k.name}, {"passes", k.passed}, {"says", k.says}});
        cj["notes"] = c.notes;
        j["card"] = cj;
    }
    return j;
}

// ---- --diff ----

using vorlex::image::Region;

// The parts of the file the format knows, by the first file's layout.
std::vector<Region> knownRegions(const FileReport& r) {
    // Regions may overlap, and a difference is then given all their names. In a 64 KiB image for
    // an HDCP chip, the last byte at 0xFFFF is both the checksum byte and part of the HDCP
    // kilobyte.
    std::vector<Region> regions;
    if (r.kind == FileKind::Container) regions.push_back({0, kContainerHeaderBytes, "container header"});
    for (const Image& im : r.images) {
        const std::string of = im.slot ? format(" of the image in slot %d", *im.slot) : format(" of the image at 0x%X", im.offset);
        // Runs through the two bytes of the pointer to the PCI data structure.
        regions.push_back({im.offset, im.offset + kRomPciDataPointer + 2u, "header" + of});
        if (im.pci)
            regions.push_back({im.offset + im.pci->ids.offset, im.offset + im.pci->ids.offset + kPciDataBytes,
                               "PCI data structure" + of});
        if (im.makerBlock)
            regions.push_back({im.offset + *im.makerBlock, im.offset + *im.makerBlock + kMakerBlockReach,
                               "maker information block" + of});
        if (im.hdcpInside) regions.push_back({im.offset + kHdcpAreaStart, im.offset + kHdcpAreaEnd, "HDCP kilobyte" + of});
        if (im.length != 0)
            regions.push_back({im.offset + im.length - 1u, im.offset + im.length, "checksum byte (last of the length)" + of});
    }
    return regions;
}

int diffFiles(const std::string& a, const std::string& b) {
    // The regions come from the first file's layout; of the second only its bytes count.
    const FileReport ra = examineFile(readFile(a), layoutOf);
    const FileData fb = readFile(b);
    int status = kStatusOk;
    for (const FileData* f : {&ra.data, &fb})
        if (!f->error.empty()) {
            std::fprintf(stderr, "vorlex-image: %s: %s\n", f->name.c_str(), f->error.c_str());
            status = kStatusUnreadable;
        }
    if (status != kStatusOk) return status;
    const std::vector<std::uint8_t>& x = ra.data.bytes;
    const std::vector<std::uint8_t>& y = fb.bytes;
    const std::vector<Region> regions = knownRegions(ra);
    const std::size_t common = std::min(x.size(), y.size());
    std::size_t ranges = 0;
    vorlex::image::forEachDifferingRange(x, y, regions, [&](const vorlex::image::DifferingRange& range) {
        std::fputs(vorlex::image::rangeLine(range, regions).c_str(), stdout);
        ++ranges;
    });
    if (x.size() != y.size()) {
        std::printf("sizes differ: %s has %zu bytes, %s has %zu; 0x%06zX on is in one file only\n", a.c_str(), x.size(),
                    b.c_str(), y.size(), common);
        ++ranges;
    }
    if (ranges == 0) std::printf("the files are the same (%zu bytes)\n", x.size());
    return ranges == 0 ? kStatusOk : kStatusCheckFailed;
}

// ---- command line ----

void usage(std::FILE* to) {
    std::fputs("usage: vorlex-image [--json] [--card VENDOR:DEVICE[:NUMBER]] FILE...\n"
               "       vorlex-image --diff FILE_A FILE_B\n"
               "       vorlex-image --help | --version\n",
               to);
}

std::optional<Card> parseCard(const std::string& text) {
    Card c;
    unsigned vendor = 0, device = 0, number = 0;
    int used = 0;
    // The count is 2 because %n is not counted; it stores how many characters were used. For
    // "1002:5B60:12" that is 9, the index of the second colon.
    if (std::sscanf(text.c_str(), "%4x:%4x%n", &vendor, &device, &used) != 2) return std::nullopt;
    // Without a number, used equals the size, and indexing a std::string there yields a zero
    // character.
    if (text[static_cast<std::size_t>(used)] == ':') {
        int more = 0;
        if (std::sscanf(text.c_str() + used + 1, "%2x%n", &number, &more) != 1) return std::nullopt;
        // The 1 is for the colon: 9 + 1 + 2 = 12, the whole of "1002:5B60:12".
        used += 1 + more;
        c.cardNumber = static_cast<std::uint8_t>(number);
    }
    // Catches what the field widths leave over: of "1002:5B601" only 9 of the 10 characters are
    // used.
    if (static_cast<std::size_t>(used) != text.size()) return std::nullopt;
    c.vendor = static_cast<std::uint16_t>(vendor);
    c.device = static_cast<std::uint16_t>(device);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool diff = false;
    std::optional<Card> card;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            return kStatusOk;
        } else if (arg == "--version") {
            std::printf("vorlex-image (Morvane Flash Utility %s)\n", vorlex::kRevision);
            return kStatusOk;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--diff") {
            diff = true;
        } else if (arg == "--card") {
            if (i + 1 >= argc || !(card = parseCard(argv[i + 1]))) {
                std::fputs("vorlex-image: --card takes VENDOR:DEVICE or VENDOR:DEVICE:NUMBER in hexadecimal\n", stderr);
                return kStatusUnreadable;
            }
            ++i;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) files.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vorlex-image: unknown option %s\n", arg.c_str());
            usage(stderr);
            return kStatusUnreadable;
        } else {
            files.push_back(arg);
        }
    }
    if (diff) {
        if (files.size() != 2 || json || card) {
            usage(stderr);
            return kStatusUnreadable;
        }
        return diffFiles(files[0], files[1]);
    }
    if (files.empty()) {
        usage(stderr);
        return kStatusUnreadable;
    }
    int status = kStatusOk;
    Json doc = Json::array();
    for (const std::string& name : files) {
        const FileReport r = examineFile(readFile(name));
        int s = fileStatus(r);
        if (card && s != kStatusUnreadable && !cardPasses(checkForCard(r, *card))) s = kStatusCheckFailed;
        status = std::max(status, s);
        if (!r.data.error.empty()) std::fprintf(stderr, "vorlex-image: %s: %s\n", name.c_str(), r.data.error.c_str());
        if (json) {
            doc.push_back(fileJson(r, card));
            continue;
        }
        if (!r.data.error.empty()) continue;
        std::printf("%s: %zu bytes, %s\n", name.c_str(), r.data.bytes.size(),
                    r.kind == FileKind::Image       ? "plain image"
                    : r.kind == FileKind::Container ? "container"
                                                    : "neither an image nor a container");
        for (const Image& im : r.images) printImage(im, r.data.bytes.size());
        if (card) printCard(checkForCard(r, *card), r, *card);
    }
    // A text's bytes of 0x80 and above that are no UTF-8 (JSON holds nothing else) are each
    // written as U+FFFD; the writer's default would end the program on them.
    if (json) std::printf("%s\n", doc.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    return status;
}

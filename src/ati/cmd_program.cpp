// "-p", "-u" and "-pm": an adapter's flash ROM programmed from a BIOS image file, after the
// chain of checks that the image belongs to the card.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/file_problem.h"
#include "app/flash_progress.h"
#include "app/interruption.h"
#include "app/run.h"
#include "app/safe_write.h"
#include "ati/adapter.h"
#include "ati/ati_commands.h"
#include "ati/image_checks.h"
#include "ati/pci_regs.h"
#include "ati/program_checks.h"
#include "ati/program_session.h"
#include "ati/rom_checksum.h"
#include "ati/rom_driver.h"
#include "ati/rom_entry.h"
#include "ati/rom_identify.h"
#include "ati/setup_access.h"
#include "ati/sflash.h"
#include "oprom/visible_text.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace vorlex {
namespace {

constexpr DWORD kBufferSize = 0x30000;
// The buffers are indexed up to the part's size, which the entry check keeps within the window.
static_assert(kBufferSize >= kRomWindowSize);
constexpr std::size_t kMessageRoom = 256;
constexpr int kBoardPrefix = 7;  // "113-" and three more: the board family
constexpr DWORD k64K = 0x10000;
constexpr DWORD k128K = 0x20000;
constexpr DWORD kBelowHdcp = 0xFC00;  // a 64 KiB part less its HDCP kilobyte
constexpr unsigned kAfterProgramMs = 300;
constexpr WORD kInvertedBoardChip = 0x514C;
constexpr int kResultNotOpened = 3;

const char* usageLine(int mac) {
    if (mac == 1) return "Format : vorlex -pm <filename> [r]\n";
    if (mac == kModeInverted) return "Format : vorlex -pi <filename> [r]\n";
    return "Format : vorlex -p <filename> [r]\n";
}

// The version number of a part number: its first 7 characters and every further '-' read
// as '0', the result read as a decimal number up to its first other character.
long versionNumber(const char* partNumber, char* digits) {
    const std::string_view number = std::string_view(partNumber).substr(0, kPartNumberLength);
    const std::size_t n = number.copy(digits, number.size());
    digits[n] = '\0';
    for (std::size_t i = 0; i < n; ++i)
        if (i < static_cast<std::size_t>(kBoardPrefix) || digits[i] == '-') digits[i] = '0';
    long value = 0;
    for (const char* c = digits; std::isdigit(static_cast<unsigned char>(*c)); ++c)
        value = value * 10 + (*c - '0');
    return value;
}

// Writes the message to "error.log" (never through a link planted there, never into a device
// or FIFO); false, with a line on standard error, when the log cannot be made.
bool logMessage(Run& run, const char* message) {
    constexpr const char* kErrorLogName = "error.log";
    const WriteProblem problem = writeWholeFile(kErrorLogName, message);
    reportWriteProblem(run, kErrorLogName, problem);
    return !problem.any();
}

// One call of the parallel command, in its steps: the card, the checks of the image, the
// part, the sizes, the write and the report. A step that ends the command gives its result;
// kGoOn lets the next one run. The session closes the adapter on every way out.
using Outcome = std::optional<int>;
constexpr Outcome kGoOn = std::nullopt;

class ParallelProgram {
public:
    // image: the file named fn, opened before the card was touched.
    ParallelProgram(Run& run, int anum, ASICINFO* info, const char* fn, int mac, ProgramBuffers& buffers,
                    ImageFile image)
        : run_(run), ati_(run.ati), session_(run, anum, info), info_(info), fn_(fn), mac_(mac),
          image_(std::move(image)), buf_(buffers.image), databuf_(buffers.imageCopy), rombuf_(buffers.rom) {}

    ParallelProgram(const ParallelProgram&) = delete;
    ParallelProgram& operator=(const ParallelProgram&) = delete;

    int run() {
        if (const Outcome end = checks(ChecksEnd::BeforeWriting)) return *end;
        write();
        return report();
    }

    // The steps before the part is erased or written, up to where last says; kGoOn when the
    // next step would follow.
    Outcome checks(ChecksEnd last) {
        if (const Outcome end = openCard()) return *end;
        readRomPartNumber();
        if (const Outcome end = checkImage()) return *end;
        if (last == ChecksEnd::AfterImage) return kGoOn;
        if (const Outcome end = identifyPart()) return *end;
        if (const Outcome end = applySizeRules()) return *end;
        // From here on the part's entry gives offsets into the window and the buffers: one
        // that reaches past them is refused before the part is written.
        if (partSize_ != 0 && len_ <= romsize_) refusal_ = romEntryRefusal(run_, id_, romsize_);
        return kGoOn;
    }

    ProgramPlan plan() const {
        ProgramPlan p;
        p.imageLength = len_;
        p.romSize = romsize_;
        p.partSize = partSize_;
        p.partId = id_;
        p.refusal = refusal_;
        return p;
    }

private:
    // Buffers, boot card, and the adapter opened for programming.
    Outcome openCard() {
        try {
            buf_.assign(kBufferSize, 0xFF);
            databuf_.assign(kBufferSize, 0xFF);
            rombuf_.assign(kBufferSize, 0xFF);
        } catch (const std::bad_alloc&) {
            cputs(run_, "Memory allocation error\n");
            return 1;
        }
        if (!session_.bootCardAllowed()) return 1;
        if (const char* error = session_.openAdapter()) {
            cprintf(run_, "%s.\n", error);
            return kResultNotOpened;
        }
        rom_ = session_.rom();
        return kGoOn;
    }

    // The ROM's part number and version.
    void readRomPartNumber() {
        len_ = static_cast<DWORD>(rom_[kRomLengthByte]) * kRomLengthUnit;
        for (DWORD i = 0; i < len_; ++i) rombuf_[i] = rom_[i];
        PartNumSearch(run_, rombuf_.data(), len_, rzBiosPartNum_);
        if (std::strstr(rzBiosPartNum_, "113-")) cprintf(run_, "ROM BiosP/N  = %s\n", oprom::visibleText(rzBiosPartNum_).c_str());
        std::strcpy(romBiosPartNum_, rzBiosPartNum_);
        rzBiosPartNum_[kBoardPrefix] = '\0';
        lromBiosVer_ = versionNumber(romBiosPartNum_, romBiosVer_);
        dprintf(run_, "%s %ld\n", romBiosVer_, lromBiosVer_);
    }

    // The image: read whole, then card number, device ID, board family, age and, in the
    // plain mode, its own header and checksum.
    Outcome checkImage() {
        // The file was opened before the card was touched; a file that cannot be used is
        // refused here, where a missing one always was.
        if (!session_.takeImage(fn_, std::move(image_))) {
            session_.closeAdapter();
            std::snprintf(errmsg1_, sizeof errmsg1_, "\"%s\" File open error.\n", fn_);
            const Outcome result = logged("%s\n");
            session_.explainOpenFailure();
            return result;
        }
        if (!session_.imageFitsCard()) return 1;
        const DWORD wanted = ati_.iSize > 0 ? static_cast<DWORD>(ati_.iSize) : 0;
        const DWORD asked = wanted < kBufferSize ? wanted : kBufferSize;
        len_ = session_.readImage(buf_.data(), asked);
        if (len_ == 0 || len_ < wanted) {
            // Nothing, or less than the image's own length says: a cut file is never programmed.
            session_.closeAdapter();
            cputs(run_, "File read error.\n");
            // An image whose own length is 0 is the image's doing, not the file's.
            if (wanted != 0) session_.explainShortRead(len_, asked);
            return 1;
        }
        std::copy(buf_.begin(), buf_.begin() + len_, databuf_.begin());

        WORD biosDevice = 0;
        if (!session_.readImageDevice(buf_.data(), len_, biosDevice)) {
            session_.closeAdapter();
            cputs(run_, "File read error.\n");
            return 1;
        }
        cprintf(run_, "   BIOS DeviceID = 0x%04X \n   ASIC DeviceID = 0x%04X\n", biosDevice, ati_.device_id);
        if (ati_.match == 0 && !run_.app.force) {
            session_.closeAdapter();
            std::snprintf(errmsg1_, sizeof errmsg1_,
                          "Error: ASIC DeviceID does not match with BIOS file \"%s\" DeviceID!\n", fn_);
            return logged("\n%s");
        }
        PartNumSearch(run_, databuf_.data(), len_, szBiosPartNum_);
        std::strcpy(fileBiosPartNum_, szBiosPartNum_);
        szBiosPartNum_[kBoardPrefix] = '\0';
        if (std::strstr(fileBiosPartNum_, "113-")) cprintf(run_, "   File BiosP/N = %s\n", oprom::visibleText(fileBiosPartNum_).c_str());
        if (std::strcmp(rzBiosPartNum_, szBiosPartNum_) != 0 && !run_.app.force) {
            session_.closeAdapter();
            std::snprintf(errmsg1_, sizeof errmsg1_, "Error: BIOS P/N doesn't match.\n");
            return loggedForcible();
        }
        const long lfileBiosVer = versionNumber(fileBiosPartNum_, fileBiosVer_);
        dprintf(run_, "%s %ld\n", fileBiosVer_, lfileBiosVer);
        if (lfileBiosVer < lromBiosVer_ && !run_.app.force) {
            session_.closeAdapter();
            std::snprintf(errmsg1_, sizeof errmsg1_, "Error: BIOS '%s' is older than BIOS '%s'.\n",
                          oprom::visibleText(fileBiosPartNum_).c_str(), oprom::visibleText(romBiosPartNum_).c_str());
            return loggedForcible();
        }
        if (mac_ == 0) {
            if (const char* refusal = RomFileCheckMessage(RomFileCheck(buf_.data()))) {
                std::snprintf(errmsg1_, sizeof errmsg1_, "%s", refusal);
                session_.closeAdapter();
                return logged("%s\n");
            }
        }
        return kGoOn;
    }

    // The chip and the flash part: an inverted board is refused outside the inverted mode;
    // ROM writes are enabled before the part is identified.
    Outcome identifyPart() {
        romid_ = romStrapCode(session_.reg());
        read_hwchipid(run_, session_.bus(), session_.device());
        dprintf(run_, "%X, (major: %X, minor: %X), prvid = %02X\n", ati_.chip_type, ati_.chip_version, ati_.chip_minor,
                ati_.chip_privateid & 0xFFu);
        const bool invertedBoard =
            ati_.chip_type == kInvertedBoardChip && ati_.chip_privateid == 0 && strapIsParallelEntry(romid_);
        if (invertedBoard && mac_ != kModeInverted) {
            cputs(run_, "R200 Parallel ROM: TVO/DVO inverted.\n");
            cputs(run_, "Use '-pi' option to write inverted BIOS image.\n");
            session_.closeAdapter();
            return 1;
        }
        session_.enableWrites();
        id_ = RomIdentify(run_, rom_, mac_ == kModeInverted);
        partSize_ = RomSize(run_, id_);
        romsize_ = partSize_;
        hdcp_ = isHdcpChip(ati_.chip_type);
        return kGoOn;
    }

    // How much of the part is programmed and verified (romsize) and how much of the image.
    Outcome applySizeRules() {
        if (mac_ == 1) {
            // A strap that names no ROM reaches this parallel path too: the HDCP kilobyte is
            // kept there as well, or a whole-part write would take it with the erase.
            if (hdcp_) {
                if (len_ > k64K && !run_.app.force) {
                    cputs(run_, "File too large, can't write to HDCP area!\n");
                    return 1;
                }
                // The image is taken as exactly the part less its HDCP kilobyte.
                if (len_ < kBelowHdcp) std::fill(buf_.begin() + len_, buf_.begin() + kBelowHdcp, 0xFF);
                len_ = kBelowHdcp;
                romsize_ = kBelowHdcp;
            } else {
                if (romsize_ > k128K) romsize_ = k128K;
                // Never past the part's end: a larger image is refused below, before any erase.
                if (len_ > k64K && partSize_ >= k128K) romsize_ = k128K;
            }
        } else {
            if (hdcp_) {
                if (len_ > kBelowHdcp && !run_.app.force) {
                    cputs(run_, "File too large, can't write to HDCP area!\n");
                    return 1;
                }
                romsize_ = kBelowHdcp;
            } else if (romsize_ > k64K) {
                romsize_ = k64K;
            }
        }
        return kGoOn;
    }

    // Programs the part unless it holds the image already, then the lock, checksum and
    // verify readings; the adapter is closed afterwards in every case.
    void write() {
        if (partSize_ != 0 && len_ <= romsize_ && refusal_.empty()) {
            stopIfInterruptedBeforeWriting(run_);
            std::fill(buf_.begin() + len_, buf_.begin() + romsize_, 0xFF);
            // Past romsize the buffer holds what the part holds now, so whatever is written or
            // erased there gets its old bytes back (the HDCP kilobyte among them).
            for (DWORD i = romsize_; i < partSize_; ++i) buf_[i] = rom_[i];
            if (RomCompare(rom_, buf_.data(), romsize_) == romsize_) {
                programmed_ = true;
            } else {
                programAndRead();
            }
        }
        session_.closeAdapter();
    }

    void programAndRead() {
        session_.backupBeforeErase(partSize_);
        // The display ends here whichever way the erase and programming end.
        const ProgressScope progress(run_);
        const DWORD segsize = RomSegSize(run_, id_);
        nw_ = RomProgram(run_, rom_, buf_.data(), romsize_, id_, mac_, 0);
        if (nw_ < kProgramErrorLimit && segsize == 0 && romsize_ < partSize_) {
            // The chip erase took the whole part: put back what lies past romsize.
            const DWORD tail = ByteProgramRange(run_, rom_, buf_.data(), romsize_, partSize_, id_);
            if (tail >= kProgramErrorLimit) nw_ = tail;
        }
        dprintf(run_, "nw:%x len:%x size:%x\n", nw_, len_, romsize_);
        if (nw_ >= kProgramErrorLimit) return;
        delay(run_, kAfterProgramMs);
        lock_ = RomChecklock(run_, rom_, len_, segsize, mac_ == kModeInverted);
        delay(run_, kAfterProgramMs);
        RomWriteDisable(run_, session_.reg(), info_);
        cmp_ = RomCompare(rom_, buf_.data(), romsize_);
        if (mac_ == 0) {
            const DWORD imageLength = static_cast<DWORD>(rom_[kRomLengthByte]) * kRomLengthUnit;
            for (DWORD i = 0; i < imageLength; ++i) rombuf_[i] = rom_[i];
            retcode_ = RomFileCheck(rombuf_.data());
        }
    }

    // The lines after the adapter was closed; the first that ends the command decides.
    int report() {
        if (partSize_ == 0) {
            cputs(run_, "Flash type unknown.1\n");
            return 1;
        }
        cprintf(run_, "Flash type = %04X, %s\n", id_, RomType(run_, id_));
        if (len_ > romsize_) {
            cputs(run_, "File too large.\n");
            return 1;
        }
        if (!refusal_.empty()) {
            ceprintf(run_, "%s", refusal_.c_str());
            return 1;
        }
        if (programmed_) {
            cputs(run_, "Rom already programmed.\n");
            return 0;
        }
        if (nw_ >= kProgramErrorLimit) {
            cprintf(run_, "Write Error %02X: %d of %d bytes written\n", nw_ >> 24,
                    static_cast<int>(nw_ & kProgramCountMask), static_cast<int>(romsize_));
            return 1;
        }
        cprintf(run_, hdcp_ ? "%d of %d bytes written (top 1k HDCP ROM area skipped)\n" : "%d of %d bytes written\n",
                static_cast<int>(nw_), static_cast<int>(romsize_));
        if (lock_ == 0) {
            cputs(run_, "Flash ROM is unlocked.\n");
            return 1;
        }
        cputs(run_, "Flash ROM is locked.\n");
        if (mac_ == 0 && !run_.app.force) {
            if (retcode_ != 0) {
                cputs(run_, "Flash ROM checksum error.\n");
                return 1;
            }
            cputs(run_, "Flash ROM checksum OK.\n");
        }
        if (cmp_ != romsize_) {
            cprintf(run_, "Verify Error: %d of %d bytes verified\n", static_cast<int>(cmp_),
                    static_cast<int>(romsize_));
            return 1;
        }
        cprintf(run_, "%d of %d bytes verified.\n", static_cast<int>(cmp_), static_cast<int>(romsize_));
        stopIfInterruptedAfterWriting(run_);
        return 0;
    }

    // Prints the logged message with the format, writes the log; the result 1 either way.
    int logged(const char* printFormat) {
        cprintf(run_, printFormat, errmsg1_);
        logMessage(run_, errmsg1_);
        return 1;
    }
    // The same for a refusal that "-f" overrides, with the line that says so.
    int loggedForcible() {
        cprintf(run_, "\n%s", errmsg1_);
        cputs(run_, "Use '-f' to force flashing.\n");
        logMessage(run_, errmsg1_);
        return 1;
    }

    Run& run_;
    AtiState& ati_;
    ProgramSession session_;
    ASICINFO* info_;
    const char* fn_;
    int mac_;
    ImageFile image_;  // until the session takes it
    ByteView rom_;
    // The image, a copy of it the part number is searched in, and the card's ROM.
    std::vector<BYTE>& buf_;
    std::vector<BYTE>& databuf_;
    std::vector<BYTE>& rombuf_;
    char errmsg1_[kMessageRoom] = {};

    // Part numbers, each kPartNumberLength characters and its end.
    char rzBiosPartNum_[kPartNumberLength + 1] = {};  // the ROM's, cut to its board prefix
    char romBiosPartNum_[kPartNumberLength + 1] = {};
    char szBiosPartNum_[kPartNumberLength + 1] = {};  // the file's, cut to its board prefix
    char fileBiosPartNum_[kPartNumberLength + 1] = {};
    char romBiosVer_[kPartNumberLength + 1] = {};
    char fileBiosVer_[kPartNumberLength + 1] = {};
    long lromBiosVer_ = 0;

    DWORD len_ = 0;  // the ROM image's length, then the bytes read of the file
    unsigned romid_ = 0;
    WORD id_ = 0;
    DWORD partSize_ = 0;
    DWORD romsize_ = 0;
    bool hdcp_ = false;

    std::string refusal_;
    bool programmed_ = false;
    DWORD nw_ = 0;
    DWORD lock_ = 0;
    DWORD cmp_ = 0;
    DWORD retcode_ = 0;
};

// The adapter a program command works on, chosen as the command line says, with its part
// kind found (run.ati.rtype); nothing after the line that says why there is none.
struct ChosenAdapter {
    int anum;
    ASICINFO* info;
};

std::optional<ChosenAdapter> chooseAdapter(Run& run, const char* num, const char* fn, int mac) {
    AtiState& s = run.ati;
    cflush(run);
    if (fn == nullptr || (num != nullptr && !std::isdigit(static_cast<unsigned char>(num[0])))) {
        cputs(run, usageLine(mac));
        return std::nullopt;
    }
    FindAdapter(run);
    int anum = 0;
    if (num != nullptr) {
        anum = leadingNumber(num);
        if (anum < 0 || anum >= s.na) {
            cprintf(run, "Adapter %d not found.\n", anum);
            return std::nullopt;
        }
    } else {
        anum = GetDefBnDn(run);
        if (anum >= s.na) {
            cputs(run, "Adapter with flash ROM not found.\n");
            return std::nullopt;
        }
    }
    dprintf(run, "bn:%x dn:%x idx:%x anum:%d nasic:%d\n", s.bus[anum], s.dev[anum], s.asictype[anum], anum, s.na);
    ASICINFO* info = adapterDefinition(run, anum);
    if (info == nullptr) return std::nullopt;

    s.rtype = CheckParSer(run, s.bus[anum], s.dev[anum]);
    cputs(run, s.rtype == 0 ? "Serial ROM\n" : "Parallel ROM\n");
    return ChosenAdapter{anum, info};
}

}  // namespace

int ComLnProgram(Run& run, const char* num, const char* fn, const char* rb, int mac) {
    (void)rb;  // accepted and not used
    // Opened before any card is touched (finding the part kind maps the card): whatever the
    // name holds, nothing waits on it with an adapter open.
    ImageFile image = fn != nullptr ? ImageFile::open(fn) : ImageFile();
    const auto chosen = chooseAdapter(run, num, fn, mac);
    if (!chosen) return 1;
    if (run.ati.rtype == 0) return ComSFProgram(run, chosen->anum, fn, mac, std::move(image));
    ProgramBuffers buffers;
    ParallelProgram program(run, chosen->anum, chosen->info, fn, mac, buffers, std::move(image));
    return program.run();
}

std::optional<int> ComLnProgramChecks(Run& run, const char* num, const char* fn, int mac, const ChecksSetup& setup,
                                      ProgramPlan& plan) {
    plan = ProgramPlan{};
    // The stream is the checks' to close, on every way out; without one the file is opened
    // by its name, as the command opens it.
    ImageFile image = setup.image != nullptr ? ImageFile(setup.image)
                      : fn != nullptr        ? ImageFile::open(fn)
                                             : ImageFile();
    const auto chosen = chooseAdapter(run, num, fn, mac);
    if (!chosen) return 1;
    if (run.ati.rtype == 0) {
        plan.serial = true;
        return std::nullopt;
    }
    ProgramBuffers ownBuffers;
    ParallelProgram program(run, chosen->anum, chosen->info, fn, mac,
                            setup.buffers != nullptr ? *setup.buffers : ownBuffers, std::move(image));
    if (const Outcome result = program.checks(setup.end)) return *result;
    plan = program.plan();
    return std::nullopt;
}

}  // namespace vorlex

#include "ati/program_session.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "app/file_problem.h"
#include "app/flash_progress.h"
#include "app/run.h"
#include "ati/adapter.h"
#include "ati/image_checks.h"
#include "ati/pci_regs.h"
#include "ati/setup_access.h"
#include "platform/console.h"

namespace vorlex {
namespace {

WORD word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The part through the ROM window of the open adapter.
class WindowPartReader final : public PartReader {
public:
    WindowPartReader(ByteView rom, DWORD size) : rom_(rom), size_(size) {}
    bool readWholePart(std::vector<std::uint8_t>& bytes) override {
        if (!rom_ || size_ == 0) return false;
        bytes.resize(size_);
        for (DWORD i = 0; i < size_; ++i) bytes[i] = rom_[i];
        return true;
    }

private:
    ByteView rom_;
    DWORD size_;
};

}  // namespace

ProgramSession::ProgramSession(Run& run, int anum, ASICINFO* info)
    : run_(run), anum_(anum), bus_(run.ati.bus[anum]), device_(run.ati.dev[anum]), info_(info) {}

ProgramSession::~ProgramSession() {
    if (file_ != nullptr) std::fclose(file_);
    closeAdapter();
}

bool ProgramSession::bootCardAllowed() {
    if (find_active_device(run_, bus_, device_) == 1 && run_.ati.na >= 2 && !run_.app.force) {
        cputs(run_, "Boot card! Cannot be flashed.\n");
        cputs(run_, "Use '-f' to force flashing.\n");
        return false;
    }
    return true;
}

const char* ProgramSession::openAdapter() {
    const char* error = SetupAccess(run_, bus_, device_, info_, &reg_, &rom_, kAccessProgram);
    if (error == nullptr) open_ = true;
    return error;
}

void ProgramSession::enableWrites() { RomWriteEnable(run_, reg_, info_); }

void ProgramSession::closeAdapter() {
    if (!open_) return;
    if (run_.ati.writeEnabled) RomWriteDisable(run_, reg_, info_);
    SetupAccess(run_, 0, 0, nullptr, nullptr, nullptr, kAccessClose);
    open_ = false;
}

bool ProgramSession::takeImage(const char* fileName, ImageFile image) {
    fileName_ = fileName;
    run_.ati.imageFileName = fileName;
    file_ = image.take();
    if (file_ == nullptr) refused_ = std::move(image);
    return file_ != nullptr;
}

void ProgramSession::explainOpenFailure() const { refused_.explainRefusal(run_, fileName_); }

void ProgramSession::explainShortRead(DWORD got, DWORD wanted) const {
    vorlex::explainShortRead(run_, fileName_, streamError_, readError_, got, wanted);
}

bool ProgramSession::imageFitsCard() {
    AtiState& s = run_.ati;
    // The card number is checked against the adapter being programmed; an adapter this
    // session holds open stays open with its windows.
    s.cardAdapter = anum_;
    GetFileInfo(run_, &s.lPtr, &s.iSize, &s.cCardNo, file_);
    s.cardAdapter = 0;
    if (s.cCardNo == 1) {
        cputs(run_, "\nThe VGA BIOS file does not match with VGA card!\n");
        return false;
    }
    return true;
}

DWORD ProgramSession::readImage(BYTE* into, DWORD count) {
    DWORD read = 0;
    // A file that cannot be positioned at its image (a pipe) gives nothing rather than the
    // bytes of another place.
    if (count > 0 && std::fseek(file_, static_cast<long>(run_.ati.lPtr), SEEK_SET) == 0) {
        read = static_cast<DWORD>(std::fread(into, 1, count, file_));
        readError_ = errno;
    }
    streamError_ = std::ferror(file_) != 0;
    std::fclose(file_);
    file_ = nullptr;
    return read;
}

void ProgramSession::backupBeforeErase(DWORD partSize) {
    WindowPartReader reader(rom_, partSize);
    const auto slot = static_cast<std::uint8_t>(device_ >> 3);  // the device byte is device x 8
    // The device ID as the boot-card check read it: no bus cycle for a backup nobody keeps.
    vorlex::backupBeforeErase(run_, bus_, slot, kVendorAti, run_.ati.device_id, reader);
}

bool ProgramSession::readImageDevice(const BYTE* image, DWORD readable, WORD& device) {
    AtiState& s = run_.ati;
    s.PCIpointer = word(image + kRomPciDataPointer);
    if (s.PCIpointer == 0 || s.PCIpointer + kPciDataDeviceId + 2 > readable) return false;
    device = word(image + s.PCIpointer + kPciDataDeviceId);
    const WORD mask = run_.config.asicinfo[0].idmask;
    if ((device & mask) == (s.device_id & mask)) s.match = 1;
    return true;
}

}  // namespace vorlex

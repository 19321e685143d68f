#include "sim/ati_seprom.h"

#include "sim/flash_part.h"
#include "sim/machine.h"

namespace vorlex::sim {
namespace {

// Operations (bits 0..23 of seprom_cntl1).
constexpr std::uint32_t kOpReadMode = 0x000000;
constexpr std::uint32_t kOpSendInstruction = 0x000001;
constexpr std::uint32_t kOpWriteDisable = 0x000002;
constexpr std::uint32_t kOpWriteStatus = 0x000008;
constexpr std::uint32_t kOpReadAnswer = 0x000010;
// Leaves out bits 16..23, so that a page operation is recognised whatever its length.
constexpr std::uint32_t kOpPageMask = 0x00FFFF;
constexpr std::uint32_t kOpPage = 0x000200;  // bits 16..23: page length - 1
constexpr int kPageLengthShift = 16;
constexpr int kPrescaleShift = 24;

// SPI instructions the controller sends of its own.
constexpr std::uint8_t kSpiWriteStatus = 0x01;
constexpr std::uint8_t kSpiPageProgram = 0x02;
constexpr std::uint8_t kSpiRead = 0x03;
constexpr std::uint8_t kSpiWriteDisable = 0x04;
constexpr std::uint8_t kSpiReadStatus = 0x05;
constexpr std::uint8_t kSpiWriteEnable = 0x06;

// The part's status register and the controller's own status format.
constexpr std::uint8_t kPartBusy = 0x01;
constexpr std::uint8_t kPartWriteLatch = 0x02;
constexpr std::uint8_t kOwnBusy = 0x80;
constexpr std::uint8_t kOwnWriteLatch = 0x10;

// Serial clock: the 100 MHz reference (10 ns) divided by 2 x (prescale + 1).
constexpr std::uint64_t kReferencePeriodNs = 10;
constexpr std::uint64_t kBitsPerByte = 8;

constexpr std::uint8_t kFloatingData = 0xFF;  // nothing drives the data lines

// Moves the two flags to the controller's positions and drops all other bits: part status 0x03
// (busy, latch set) becomes 0x90.
std::uint8_t ownStatusFormat(std::uint8_t status) {
    return static_cast<std::uint8_t>(((status & kPartBusy) ? kOwnBusy : 0) |
                                     ((status & kPartWriteLatch) ? kOwnWriteLatch : 0));
}

bool isPageOperation(std::uint32_t op) { return (op & kOpPageMask) == kOpPage; }

}  // namespace

AtiSepromController::AtiSepromController(SerialFlash& part, Machine& machine)
    : part_(part), machine_(machine) {}

// With prescale 0 a byte takes 8 x 2 x 1 x 10 = 160 ns. The prescale comes from the current
// operation word, so a new word changes the time of later bytes only.
std::uint64_t AtiSepromController::byteTimeNs() const {
    const std::uint64_t prescale = cntl1_ >> kPrescaleShift;
    return kBitsPerByte * 2 * (prescale + 1) * kReferencePeriodNs;
}

bool AtiSepromController::transferRunning() const {
    return machine_.clock().nanoseconds() < busyUntilNs_;
}

void AtiSepromController::waitForTransfer() {
    const std::uint64_t now = machine_.clock().nanoseconds();
    if (now < busyUntilNs_) machine_.passTime(busyUntilNs_ - now);
}

void AtiSepromController::occupyBus(unsigned count) {
    const std::uint64_t now = machine_.clock().nanoseconds();
    // Starting from the later of the two times lets successive calls queue up: 4 bytes and then 1
    // byte book five byte times in a row.
    const std::uint64_t start = busyUntilNs_ > now ? busyUntilNs_ : now;
    busyUntilNs_ = start + count * byteTimeNs();
}

void AtiSepromController::select() {
    part_.setPins(true, false, false);
    selected_ = true;
}

void AtiSepromController::deselect() {
    part_.setPins(false, false, false);
    selected_ = false;
}

// One byte, most significant bit first, SPI mode 0.
std::uint8_t AtiSepromController::shift(std::uint8_t out) {
    // Per bit: clock low with the data set, the part's output bit sampled (valid before the
    // rising edge), rising edge, falling edge.
    return spiTransferByte(part_, out);
}

void AtiSepromController::sendFrame(const std::vector<std::uint8_t>& bytes) {
    select();
    for (std::uint8_t b : bytes) shift(b);
    deselect();
    occupyBus(static_cast<unsigned>(bytes.size()));
}

// An answer frame has no length of its own, so the part stays selected until this is called. The
// collected answers go too, or the next frame would return old bytes.
void AtiSepromController::closeFrame() {
    if (selected_) deselect();
    frame_ = Frame::None;
    answers_.clear();
}

std::uint32_t AtiSepromController::readRegister(std::uint32_t offset) {
    if (offset == kSepromCntl1) return cntl1_ | (transferRunning() ? kSepromBusyFlags : 0);
    if (offset == kSepromCntl2) return cntl2_;
    return 0;
}

void AtiSepromController::writeRegister(std::uint32_t offset, std::uint32_t value) {
    if (offset == kSepromCntl2) {
        cntl2_ = value;  // read when an operation starts
        return;
    }
    if (offset != kSepromCntl1) return;
    // The running transfer and any open frame belong to the old word, so both are finished before
    // cntl1_ changes.
    waitForTransfer();
    closeFrame();
    cntl1_ = value;
    const std::uint32_t op = operation();
    // Arming happens on every write, even of an unchanged word; that is how a program gets a fresh
    // status or starts another page. For a page, 0x0F0200 gives 15 + 1 = 16 bytes.
    answerArmed_ = op == kOpReadAnswer;
    pageArmed_ = isPageOperation(op);
    pageLength_ = (op >> kPageLengthShift) + 1;
    pageSent_ = 0;
}

// Arms nothing, so a preset answer or page operation stays idle until the word is written through
// writeRegister.
void AtiSepromController::presetRegister(std::uint32_t offset, std::uint32_t value) {
    if (offset == kSepromCntl1) cntl1_ = value;
    if (offset == kSepromCntl2) cntl2_ = value;
}

std::uint8_t AtiSepromController::readWindow(std::uint32_t offset) {
    const std::uint32_t op = operation();
    if (op == kOpReadMode) return readModeByte(offset);
    if (op == kOpReadAnswer) return answerByte(offset);
    return kFloatingData;
}

void AtiSepromController::writeWindow(std::uint32_t offset, std::uint8_t value) {
    const std::uint32_t op = operation();
    if (op == kOpReadMode) {
        programModeByte(offset, value);
    } else if (op == kOpSendInstruction || op == kOpWriteDisable || op == kOpWriteStatus) {
        if (offset == 0) kick(value);
    } else if (isPageOperation(op)) {
        pageByte(offset, value);
    }
    // Operation 0x10 and unknown operations: a window write does nothing.
}

// Each window read is a frame of its own: instruction, three address bytes and one data byte,
// hence the five byte times booked below. Address bits above 23 are not sent.
std::uint8_t AtiSepromController::readModeByte(std::uint32_t offset) {
    waitForTransfer();
    select();
    shift(kSpiRead);
    shift(static_cast<std::uint8_t>(offset >> 16));
    shift(static_cast<std::uint8_t>(offset >> 8));
    shift(static_cast<std::uint8_t>(offset));
    const std::uint8_t data = shift(0);
    deselect();
    occupyBus(5);
    waitForTransfer();  // the read returns once its byte has been clocked back
    return data;
}

// No WRITE ENABLE is added, so the program must have sent one by a separate operation. The call
// returns with the transfer still booked; the next access waits for it.
void AtiSepromController::programModeByte(std::uint32_t offset, std::uint8_t value) {
    waitForTransfer();
    sendFrame({kSpiPageProgram, static_cast<std::uint8_t>(offset >> 16),
               static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), value});
}

void AtiSepromController::kick(std::uint8_t value) {
    waitForTransfer();
    const std::uint32_t op = operation();
    // A nonzero byte in seprom_cntl2 overrides the operation's own instruction. With 0 there,
    // operation 0x000008 and window byte 0x1C send 01 1C; the other two operations ignore the
    // value written.
    std::uint8_t instruction = selectedInstruction();
    if (instruction == 0) {
        instruction = op == kOpSendInstruction ? kSpiWriteEnable
                      : op == kOpWriteDisable  ? kSpiWriteDisable
                                               : kSpiWriteStatus;
    }
    if (op == kOpWriteStatus)
        sendFrame({instruction, value});
    else
        sendFrame({instruction});
}

std::uint8_t AtiSepromController::answerByte(std::uint32_t index) {
    // Only byte 0 opens the frame; reading another index first gives 0xFF and leaves the operation
    // armed.
    if (answerArmed_ && index == 0) {
        waitForTransfer();
        closeFrame();
        const std::uint8_t selectedByte = selectedInstruction();
        // Fixed for the whole frame, so a later write to seprom_cntl2 does not change how its
        // answers are shown.
        ownStatusFormat_ = selectedByte == 0;
        select();
        shift(ownStatusFormat_ ? kSpiReadStatus : selectedByte);
        occupyBus(1);
        frame_ = Frame::Answer;
        answerArmed_ = false;
    }
    if (frame_ != Frame::Answer) return kFloatingData;
    // Clocks in just the bytes still lacking: index 2 with one answer held fetches two more. A
    // repeated read returns the kept byte, so polling the status needs a new operation word each
    // time.
    while (answers_.size() <= index) {
        answers_.push_back(shift(0));
        occupyBus(1);
    }
    waitForTransfer();
    const std::uint8_t answer = answers_[index];
    return ownStatusFormat_ ? ownStatusFormat(answer) : answer;
}

void AtiSepromController::pageByte(std::uint32_t offset, std::uint8_t value) {
    if (!pageArmed_) return;
    waitForTransfer();
    // Only the first byte's offset is sent as the address. Later bytes follow in the order
    // written, whatever their offsets, with the part kept selected between window writes.
    if (frame_ != Frame::Page) {
        select();
        shift(kSpiPageProgram);
        shift(static_cast<std::uint8_t>(offset >> 16));
        shift(static_cast<std::uint8_t>(offset >> 8));
        shift(static_cast<std::uint8_t>(offset));
        occupyBus(4);
        frame_ = Frame::Page;
    }
    shift(value);
    occupyBus(1);
    // Deselecting ends the instruction, which is what makes a serial flash start programming.
    // Disarming then keeps surplus writes from opening a second frame.
    if (++pageSent_ == pageLength_) {
        deselect();
        frame_ = Frame::None;
        pageArmed_ = false;
    }
}

}  // namespace vorlex::sim

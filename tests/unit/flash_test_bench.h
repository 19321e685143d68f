// A flash part on its own, with a machine for its clock and trace, and the few bus
// sequences the tests drive it with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sim/flash_part.h"
#include "sim/machine.h"

namespace vorlex::sim::testing {

inline constexpr std::uint32_t kUnlock1 = 0x5555;
inline constexpr std::uint32_t kUnlock2 = 0x2AAA;

class PartBench {
public:
    explicit PartBench(const std::string& name, std::vector<std::uint8_t> contents = {},
                       bool locked = false, std::vector<std::string> faults = {})
        : machine_(MachineConfig{}) {
        PartSetup setup;
        setup.spec = findPart(name);
        if (setup.spec == nullptr) throw std::runtime_error("no part " + name);
        if (contents.empty()) contents.assign(setup.spec->size, 0xFF);
        contents.resize(setup.spec->size, 0xFF);
        setup.contents = std::move(contents);
        setup.locked = locked;
        setup.faults = std::move(faults);
        setup.machine = &machine_;
        setup.cardIndex = 0;
        part_ = makeFlashPart(std::move(setup));
    }

    FlashPart& part() { return *part_; }
    ParallelFlash& parallel() { return dynamic_cast<ParallelFlash&>(*part_); }
    SerialFlash& serial() { return dynamic_cast<SerialFlash&>(*part_); }
    const std::vector<std::uint8_t>& contents() const { return part_->contents(); }
    Machine& machine() { return machine_; }
    std::uint64_t nowUs() { return machine_.clock().microseconds(); }
    void advanceUs(std::uint64_t us) { machine_.clock().advanceMicroseconds(us); }
    const std::string& trace() { return machine_.trace().text(); }

    // Parallel: the three-cycle command AA, 55, <command> on the standard unlock addresses.
    void command(std::uint8_t code, std::uint32_t first = kUnlock1, std::uint32_t second = kUnlock2) {
        parallel().write(first, 0xAA);
        parallel().write(second, 0x55);
        parallel().write(first, code);
    }
    // Parallel: AA, 55, 80, AA, 55, <command>.
    void sixCycleCommand(std::uint8_t code, std::uint32_t first = kUnlock1, std::uint32_t second = kUnlock2) {
        command(0x80, first, second);
        command(code, first, second);
    }
    // Parallel: the software-ID read the program makes (entry, maker and device, exit).
    std::uint16_t softwareId() { return softwareIdAt(kUnlock1, kUnlock2); }
    std::uint16_t softwareIdAt(std::uint32_t first, std::uint32_t second) {
        command(0x90, first, second);
        const std::uint8_t maker = parallel().read(0);
        const std::uint8_t device = parallel().read(1);
        command(0xF0, first, second);
        return static_cast<std::uint16_t>(device << 8 | maker);
    }

    // Serial: one frame: the bytes sent, then `answers` bytes clocked back (sending 0).
    std::vector<std::uint8_t> frame(std::initializer_list<std::uint8_t> sent, std::size_t answers = 0) {
        return frame(std::vector<std::uint8_t>(sent), answers);
    }
    std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& sent, std::size_t answers = 0) {
        SerialFlash& s = serial();
        s.setPins(false, false, false);
        s.setPins(true, false, false);
        for (std::uint8_t b : sent) spiTransferByte(s, b);
        std::vector<std::uint8_t> back;
        for (std::size_t i = 0; i < answers; ++i) back.push_back(spiTransferByte(s, 0));
        s.setPins(false, false, false);
        return back;
    }
    std::uint8_t readStatus() { return frame({0x05}, 1)[0]; }

private:
    Machine machine_;
    std::unique_ptr<FlashPart> part_;
};

}  // namespace vorlex::sim::testing

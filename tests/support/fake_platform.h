// A Platform whose answers a test sets: for the program's own layer above the Platform
// (alignment, failure values, mapping refusal) where a whole simulated machine would hide
// what is asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorlex::test {

// Answers the program's Platform calls from public fields or fixed constants, so a test can set an
// answer, run the code above and then look at what it asked for. Configuration reads and writes
// share configStatus and are logged in requests in call order, while console text gathers in
// console. Port writes, delays, cursor moves and tones leave no trace.
class FakePlatform : public Platform {
public:
    struct ConfigRequest {
        std::uint8_t bus, devfn, reg;
        int width;
        bool write;
        std::uint32_t value;
    };

    // Configuration reads answer with this status and value.
    std::uint8_t configStatus = kPciSuccessful;
    std::uint32_t configValue = 0;
    // Holds failed calls too, since logging comes before the status is returned. Nothing in the
    // class empties it, so a test that reuses the object clears it between steps.
    std::vector<ConfigRequest> requests;
    bool refuseMapping = false;
    std::string console;

    std::uint8_t pciFindDevice(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t&) override {
        return kPciDeviceNotFound;
    }
    std::uint8_t pciReadConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                               std::uint32_t& value) override {
        // A read logs 0 as its value, so the write flag is what tells it from a write of 0.
        requests.push_back({bus, devfn, reg, width, false, 0});
        // Set even when configStatus is a failure, so the caller's own failure value can be told
        // from what the platform left behind.
        value = configValue;
        return configStatus;
    }
    std::uint8_t pciWriteConfig(std::uint8_t bus, std::uint8_t devfn, std::uint8_t reg, int width,
                                std::uint32_t value) override {
        requests.push_back({bus, devfn, reg, width, true, value});
        return configStatus;
    }
    // Port reads give all bits set, as a PC bus does where no device answers.
    std::uint8_t in8(std::uint16_t) override { return 0xFF; }
    std::uint16_t in16(std::uint16_t) override { return 0xFFFF; }
    std::uint32_t in32(std::uint16_t) override { return 0xFFFFFFFF; }
    void out8(std::uint16_t, std::uint8_t) override {}
    void out16(std::uint16_t, std::uint16_t) override {}
    void out32(std::uint16_t, std::uint32_t) override {}
    Window* mapPhysical(std::uint32_t, std::uint32_t) override { return nullptr; }
    bool unmapPhysical(Window*) override { return false; }
    void setDirectAddressing(bool) override {}
    std::uint32_t biosTicks() override { return 0; }
    void delayMilliseconds(unsigned) override {}
    void videoWriteChar(char, std::uint8_t) override {}
    void videoGetCursor(std::uint8_t& row, std::uint8_t& column) override { row = column = 0; }
    void videoSetCursor(std::uint8_t, std::uint8_t) override {}
    int readKey() override { return 0; }
    int readKeyEcho() override { return 0; }
    bool keyWaiting() override { return false; }
    void speakerTone(unsigned) override {}
    void consoleWrite(std::string_view text) override { console += text; }
    void consoleFlush() override {}
    bool interruptPending() override { return interruptRequested; }

    // interruptPending answers with this.
    bool interruptRequested = false;
};

}  // namespace vorlex::test

// The PC speaker through the kernel's console tone request: the kernel programs the timer
// and the speaker gate, so the program never touches their ports.
#pragma once

#include <string>
#include <vector>

namespace vorlex::linuxhw {

// The console tone request takes the period in ticks of the PC's 1.193182 MHz timer.
unsigned toneTimerPeriod(unsigned hertz);

class ConsoleSpeaker {
public:
    // Uses the first of the given devices that is a console the process may sound (the
    // kernel checks that on the first tone request); with none, tones are silently skipped.
    explicit ConsoleSpeaker(const std::vector<std::string>& consoles);
    ~ConsoleSpeaker();
    ConsoleSpeaker(const ConsoleSpeaker&) = delete;
    ConsoleSpeaker& operator=(const ConsoleSpeaker&) = delete;

    // 0 stops the tone.
    void tone(unsigned hertz);
    bool available() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool sounding_ = false;
};

}  // namespace vorlex::linuxhw

#include "platform/linux/speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vorlex::linuxhw {
namespace {

constexpr unsigned kTimerHertz = 1'193'182;
constexpr unsigned kSilence = 0;

}  // namespace

unsigned toneTimerPeriod(unsigned hertz) {
    if (hertz == 0) return kSilence;
    const unsigned period = kTimerHertz / hertz;
    // Above the timer's rate the period would be 0, which means silence: use the shortest.
    return period == 0 ? 1 : period;
}

ConsoleSpeaker::ConsoleSpeaker(const std::vector<std::string>& consoles) {
    for (const std::string& path : consoles) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Silence is a harmless request that only a console the process may sound accepts.
        if (::ioctl(fd, KIOCSOUND, kSilence) == 0) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

ConsoleSpeaker::~ConsoleSpeaker() {
    if (fd_ < 0) return;
    // A tone must never outlive the program.
    if (sounding_) ::ioctl(fd_, KIOCSOUND, kSilence);
    ::close(fd_);
}

void ConsoleSpeaker::tone(unsigned hertz) {
    if (fd_ < 0) return;
    if (::ioctl(fd_, KIOCSOUND, toneTimerPeriod(hertz)) == 0) sounding_ = hertz != 0;
}

}  // namespace vorlex::linuxhw

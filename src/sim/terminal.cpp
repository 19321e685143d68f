/*
 * Reads keys from standard input or from a string. On standard input, keyWaiting may have to
 * consume a byte to tell a key from the end of input; it parks that byte in peeked_, which nextKey
 * hands out first, so no key is lost. Once a read brings nothing, ended_ stays set.
 */
#include "sim/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace vorlex::sim {

void StdioTerminal::write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void StdioTerminal::flush() { std::fflush(stdout); }

std::optional<unsigned char> StdioTerminal::nextKey() {
    if (peeked_) {
        const unsigned char key = *peeked_;
        peeked_.reset();
        return key;
    }
    if (ended_) return std::nullopt;
    std::fflush(stdout);
    unsigned char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) != 1) {
        ended_ = true;
        return std::nullopt;
    }
    return byte;
}

bool StdioTerminal::keyWaiting() {
    if (peeked_) return true;
    if (ended_) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    // The zero timeout makes this a poll without waiting.
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLIN | POLLHUP))) return false;
    unsigned char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) != 1) {
        ended_ = true;
        return false;
    }
    peeked_ = byte;
    return true;
}

std::optional<unsigned char> StringTerminal::nextKey() {
    if (next_ >= keys_.size()) return std::nullopt;
    return static_cast<unsigned char>(keys_[next_++]);
}

}  // namespace vorlex::sim

// --read FILE: the card's whole part into a file, with the care a backup gets (it holds the
// card's protected kilobyte), or to standard output.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/safe_write.h"
#include "platform/console.h"
#include "recovery/card_choice.h"
#include "recovery/recovery.h"
#include "recovery/whole_part.h"

namespace vorlex {
namespace {

constexpr const char* kStandardOutputName = "-";

// The part's bytes to standard output. A reader that went away gives EPIPE here, not a signal
// that ends the run before it could say so.
bool writeStandardOutput(const std::vector<std::uint8_t>& bytes, int& error) {
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved);
    std::size_t done = 0;
    error = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    sigaction(SIGPIPE, &saved, nullptr);
    return done == bytes.size();
}

std::string partText(const WholePart& part) {
    return part.partName + " (" + std::to_string(part.bytes.size()) + " bytes) of " + cardText(part);
}

}  // namespace

int readCard(Platform& platform, const RecoveryRequest& request) {
    Run run(platform, request.setup);
    std::optional<CardAddress> named;
    if (!readNamedCard(run, request.card, named)) return kRecoveryUsage;
    const bool toStandardOutput = request.file == kStandardOutputName;
    // What stands in the way of the file is said before the card is touched.
    if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
        ceprintf(run, "vorlex: standard output is a terminal, which the part's raw bytes would garble, so the card "
                      "was not read: give a file name, or send standard output to a file or a pipe\n");
        return kReadRefused;
    }
    if (!toStandardOutput) {
        if (const WriteProblem problem = checkWriteTarget(request.file); problem.any()) {
            reportWriteProblem(run, request.file, problem);
            return kReadRefused;
        }
    }
    const std::optional<CardAddress> card = chooseCard(run, named);
    if (!card) return kReadRefused;
    const std::optional<WholePart> part = readWholePart(run, *card);
    if (!part) return kReadRefused;

    if (toStandardOutput) {
        platform.consoleFlush();
        int error = 0;
        if (!writeStandardOutput(part->bytes, error)) {
            ceprintf(run, "vorlex: standard output did not take the whole part: %s\n", std::strerror(error));
            return kReadRefused;
        }
        ceprintf(run, "vorlex: read the whole %s to standard output\n", partText(*part).c_str());
        return kReadDone;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(part->bytes.data()), part->bytes.size());
    if (const WriteProblem problem = writeWholeFile(request.file, bytes, FileReaders::OwnerOnly); problem.any()) {
        reportWriteProblem(run, request.file, problem);
        return kReadRefused;
    }
    cprintf(run, "Read the whole %s into %s\n", partText(*part).c_str(), request.file.c_str());
    platform.consoleFlush();
    return kReadDone;
}

}  // namespace vorlex

#include "front_end/flash_front_end.h"

#include <unistd.h>

#include <cstdio>

#include "front_end/backup_file.h"

namespace vorlex {
namespace {

constexpr int kStandardError = 2;

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(std::string backupDirectory, bool showProgress)
    : backupDirectory_(std::move(backupDirectory)), progress_(showProgress, kStandardError) {}

bool TerminalFrontEnd::keepBackup(const PartToBackUp& part, std::time_t utc, std::string& whyNot) {
    if (backupDirectory_.empty()) return true;
    const auto path = writeBackupFile(backupDirectory_, part, utc, whyNot);
    if (!path) return false;
    progress_.clear();
    // The backup is kept all the same: the directory is its owner's to choose.
    const std::string exposed = backupDirectoryExposure(backupDirectory_);
    if (!exposed.empty()) std::fprintf(stderr, "vorlex: %s\n", exposed.c_str());
    std::fprintf(stderr, "vorlex: %s\n", backupKeptLine(*path).c_str());
    std::fflush(stderr);
    return true;
}

void TerminalFrontEnd::flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total,
                                     std::uint64_t nowMicroseconds) {
    progress_.report(activity, done, total, nowMicroseconds);
}

bool progressShown(int forced) { return forced >= 0 ? forced == 1 : ::isatty(kStandardError) == 1; }

}  // namespace vorlex

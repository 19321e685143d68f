// The executables' front end of a flash (see platform/flash_front_end.h): backups into a
// directory, named on standard error, and the progress line on standard error.
#pragma once

#include <string>

#include "front_end/progress_line.h"
#include "platform/flash_front_end.h"

namespace vorlex {

class TerminalFrontEnd final : public FlashFrontEnd {
public:
    // backupDirectory empty: no backups. showProgress: draw the progress line.
    TerminalFrontEnd(std::string backupDirectory, bool showProgress);

    bool keepBackup(const PartToBackUp& part, std::time_t utc, std::string& whyNot) override;
    void flashProgress(FlashActivity activity, std::uint32_t done, std::uint32_t total,
                       std::uint64_t nowMicroseconds) override;
    void beforeOutput() override { progress_.clear(); }

private:
    std::string backupDirectory_;
    ProgressLine progress_;
};

// Whether the progress line is drawn: --progress / --no-progress as given, else whether
// standard error is a terminal.
bool progressShown(int forced);  // forced: 1 on, 0 off, -1 as the terminal says

}  // namespace vorlex

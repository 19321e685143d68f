// A ROM saved to a file. The bytes go to a temporary file beside it (see app/safe_write.h),
// which takes the file's name only once every byte is written and closed: a save that fails
// leaves a file of that name as it was (an earlier backup stays a good backup), and never a
// cut copy of the ROM. A name held by anything but a regular file is refused.
#pragma once

#include <cstdio>
#include <string>

#include "app/safe_write.h"

namespace vorlex {

struct Run;

class SaveFile {
public:
    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile() = default;  // a save neither committed nor discarded is dropped without a word

    // Creates the temporary file for name; false when it cannot be created or name is held
    // by something that is not a regular file (explainOpenFailure then tells which).
    bool open(const std::string& name);
    std::FILE* stream() const { return file_.stream(); }
    // A save that holds what a backup holds (the protected HDCP kilobyte, or the whole part)
    // is for its owner alone; any other is readable by every user.
    void setReaders(FileReaders readers) { file_.setReaders(readers); }
    // Closes the temporary file and gives it the file's name; false when either fails (the
    // temporary file is then still there, for discard).
    bool commit();
    // Drops what was written and says in one line that nothing was saved.
    void discard(Run& run);
    // The line on standard error after the command's own open error message.
    void explainOpenFailure(Run& run) const;
    // The line on standard error after the command's own message that commit failed.
    void explainCommitFailure(Run& run) const;

private:
    ReplacementFile file_;
    std::string name_;
};

// Something other than a regular file at name (what it is), or nothing: asked before the card
// is read, so that such a save is refused before anything else is done.
WriteProblem saveTargetRefusal(const std::string& name);

}  // namespace vorlex

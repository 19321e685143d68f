/*
 * Wraps a ReplacementFile for saving a ROM and adds the messages for the user. After a successful
 * open the caller writes to stream() and then calls commit, or discard when something failed.
 */
#include "app/save_file.h"

#include "app/run.h"
#include "platform/console.h"

namespace vorlex {

bool SaveFile::open(const std::string& name) {
    name_ = name;
    return file_.open(name);
}

bool SaveFile::commit() { return file_.commit(); }

void SaveFile::discard(Run& run) {
    const std::string temporary = file_.temporaryName();
    if (file_.discard())
        cprintf(run, "Nothing was saved to \"%s\"; the incomplete copy was removed.\n", name_.c_str());
    else
        cprintf(run, "Nothing was saved to \"%s\"; the incomplete copy \"%s\" could not be removed, do not use it.\n",
                name_.c_str(), temporary.c_str());
}

void SaveFile::explainOpenFailure(Run& run) const { reportWriteProblem(run, name_, file_.problem()); }

// discard leaves the stored problem alone, so this may be called before or after it.
void SaveFile::explainCommitFailure(Run& run) const { reportWriteProblem(run, name_, file_.problem()); }

WriteProblem saveTargetRefusal(const std::string& name) {
    // A directory at the name comes back as FileKind::Directory, while an lstat that fails with
    // EACCES comes back as no refusal.
    const WriteProblem problem = checkWriteTarget(name);
    // A name that cannot even be looked at is left to the open, which reports it.
    return problem.refused != FileKind::Missing ? problem : WriteProblem{};
}

}  // namespace vorlex

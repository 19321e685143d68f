// Writing the files the program leaves behind (a saved ROM, "error.log", "errorid.tmp"),
// usually as root and often in a directory others can write to. A file is never written in
// place: its bytes go to a new file beside it, under a name nobody can guess, created
// exclusively and never through a symbolic link, which takes the file's name by a rename once
// every byte is written. Whatever stands at the name and is not a regular file (a symbolic
// link, a device, a FIFO, a directory) is refused and left as it is. Every file written ends
// up with mode 0644, or 0600 where it is for its owner alone, whatever the umask.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vorlex {

struct Host;

// What stands at a name, the final symbolic link not followed.
enum class FileKind { Missing, Regular, SymbolicLink, Directory, CharacterDevice, BlockDevice, Fifo, Socket, Unknown };

// The kind of file a stat mode describes.
FileKind fileKindOf(unsigned mode);

// The kind as a phrase for a message: "a symbolic link", "a FIFO", ...
const char* fileKindPhrase(FileKind kind);

// Who may read a file once it is written: every user (0644), or its owner alone (0600), as
// every file must be that holds a card's protected HDCP kilobyte or its whole part.
enum class FileReaders { Everyone, OwnerOnly };

// Why a file could not be written, or nothing.
struct WriteProblem {
    FileKind refused = FileKind::Missing;  // what stands at the name instead of a regular file
    int error = 0;                         // otherwise the system's error number
    bool any() const { return refused != FileKind::Missing || error != 0; }
};

// Whether name may be written: nothing stands there, or a regular file does.
WriteProblem checkWriteTarget(const std::string& name);

// One file being written. The bytes go to the temporary file until commit.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();  // a file neither committed nor discarded is dropped

    // Checks what stands at name and creates the temporary file; false with problem() set.
    bool open(const std::string& name);
    std::FILE* stream() const { return stream_; }
    // Who may read the file once committed (everyone unless told otherwise).
    void setReaders(FileReaders readers) { readers_ = readers; }
    // Writes out and closes the temporary file and gives it the name; false with problem()
    // set, the temporary file then still there for discard.
    bool commit();
    // Closes and removes the temporary file; false when it is still there.
    bool discard();

    const std::string& name() const { return name_; }
    const std::string& temporaryName() const { return temporary_; }
    const WriteProblem& problem() const { return problem_; }

private:
    void fail(int error);

    std::string name_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    FileReaders readers_ = FileReaders::Everyone;
    WriteProblem problem_;
};

// Replaces the whole contents of name with contents, the same way.
WriteProblem writeWholeFile(const std::string& name, std::string_view contents,
                            FileReaders readers = FileReaders::Everyone);

// The line on standard error that tells why name was not written.
void reportWriteProblem(Host& host, const std::string& name, const WriteProblem& problem);

}  // namespace vorlex

// A ROM saved to a file. The bytes go to a temporary file beside it, which takes the file's
// name only once every byte is written and closed: a save that fails leaves a file of that
// name as it was (an earlier backup stays a good backup), and never a cut copy of the ROM.
#pragma once

#include <cstdio>
#include <string>

namespace vorlex {

struct Run;

class SaveFile {
public:
    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    ~SaveFile();  // a save neither committed nor discarded is dropped without a word

    // Creates the temporary file for name; false when it cannot be created.
    bool open(const std::string& name);
    std::FILE* stream() const { return stream_; }
    // Closes the temporary file and gives it the file's name; false when either fails (the
    // temporary file is then still there, for discard).
    bool commit();
    // Drops what was written and says in one line that nothing was saved.
    void discard(Run& run);

private:
    void close();

    std::string name_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

}  // namespace vorlex

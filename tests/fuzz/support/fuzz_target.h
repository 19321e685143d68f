// What every fuzz target defines and what the targets share: the entry the fuzzing engine
// (or the corpus replay) calls with one input, and the way a target reports a property of
// the code under test that does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// One input; returns 0. A crash, a sanitizer report or a failed requirement is a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vorlex::fuzz {

// Stops the process with the message on standard error: the fuzzing engine records the input
// as a crash, the replay test fails.
[[noreturn]] void fail(std::string_view what);

inline void require(bool holds, std::string_view what) {
    if (!holds) fail(what);
}

std::string_view asText(const std::uint8_t* data, std::size_t size);

// A read-only stdio stream over the input, as the program's file readers expect.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* get() const { return file_; }

private:
    std::string copy_;  // fmemopen reads from it; kept for the stream's life
    FILE* file_ = nullptr;
};

// Makes a fresh empty scratch directory the current directory for the rest of the process,
// so that a target's file accesses ("quendrix.cfg", image files, "error.log") stay in it.
// Returns its path. Called once per target; later calls give the same directory.
const std::string& scratchDirectory();

}  // namespace vorlex::fuzz

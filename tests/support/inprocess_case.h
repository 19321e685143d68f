// Runs an end-to-end case directory inside this process, as vorlex-sim would run it, and
// measures the run: its exit status and output, its trace, the machine's count of bus
// accesses and virtual duration, and the digest of every access the program made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlex::test {

struct CaseMeasure {
    int status = 0;
    std::string output;
    std::string trace;
    std::uint64_t machineAccesses = 0;     // the trace's "accesses="
    std::uint64_t virtualNanoseconds = 0;  // the run's virtual duration
    std::uint64_t programAccesses = 0;     // what crossed the Platform interface
    std::uint64_t digest = 0;              // of those, in order
    // Of the program's accesses: window reads and writes, port reads (of them, polls of the
    // refresh toggle) and writes, configuration reads and writes (PCI BIOS).
    std::uint64_t windowReads = 0, windowWrites = 0;
    std::uint64_t portReads = 0, refreshPolls = 0, portWrites = 0;
    std::uint64_t configReads = 0, configWrites = 0;
    std::uint64_t clockReads = 0;  // BIOS tick count reads (the clock of 91 units a second)
    // What the cards' parts did: bytes programmed (page bytes included) and chip erases.
    std::uint64_t partBytesProgrammed = 0;
    unsigned partErases = 0;
};

// A case copied into a scratch directory with its fixtures built, ready to be run (again
// and again: each run starts from the copy's files as they were made, unless the run saved
// a ROM back, which runCase does not).
class PreparedCase {
public:
    explicit PreparedCase(const std::filesystem::path& caseDir);
    ~PreparedCase();
    PreparedCase(const PreparedCase&) = delete;
    PreparedCase& operator=(const PreparedCase&) = delete;

    const std::string& name() const { return name_; }
    const std::filesystem::path& scratch() const { return scratch_; }

    // One run in the scratch directory (the current directory is restored afterwards).
    CaseMeasure run() const;

private:
    std::string name_;
    std::filesystem::path scratch_;
    std::string machineText_;
    std::vector<std::string> args_;
    std::string keys_;
};

// Whether a run folds every access into the digest (which costs the host far more than
// the simulator itself: benchmarks of the host time leave it out).
enum class Digest { Fold, Skip };

// Runs the program once in dir against the machine of machineText (paths in it relative to
// dir), with these arguments (without the program name) and keys.
CaseMeasure measureProgram(const std::string& machineText, const std::vector<std::string>& args,
                           const std::string& keys, const std::filesystem::path& dir,
                           Digest digest = Digest::Fold);

// A 64-bit FNV-1a hash of a text, to compare traces and outputs by one number.
std::uint64_t textHash(const std::string& text);

}  // namespace vorlex::test

/*
 * Prepares a case directory as a scratch copy and runs the program on a simulated machine within
 * the calling process. PreparedCase reads the machine text, arguments and keys once, and each
 * run() hands them to measureProgram, which builds a fresh machine, terminal and platform. The
 * program's calls reach the simulator either directly or through a DigestPlatform that counts
 * them. The results are gathered after the program ends, whether it returned or was stopped.
 */
#include "inprocess_case.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "access_digest.h"
#include "app/run.h"
#include "e2e_case.h"
#include "sim/machine.h"
#include "sim/machine_file.h"
#include "sim/sim_platform.h"
#include "sim/terminal.h"

namespace fs = std::filesystem;

namespace vorlex::test {
namespace {

// Makes dir the current directory for the object's life.
class WorkingDirectory {
public:
    // previous_ is initialised before the body changes directory, so it holds the old one.
    explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() {
        std::error_code ignored;
        // The error_code form does not throw on a failed change, which matters because a throw
        // from a destructor ends the process.
        fs::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

constexpr int kStatusBadMachine = 2;  // as vorlex-sim exits on a machine file it cannot use

}  // namespace

std::uint64_t textHash(const std::string& text) {
    constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    std::uint64_t hash = kOffsetBasis;
    // unsigned char keeps bytes above 0x7F from being sign-extended into the upper bits of the
    // hash.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= kPrime;
    }
    return hash;
}

PreparedCase::PreparedCase(const fs::path& caseDir) : name_(caseDir.filename().string()) {
    char pattern[] = "/tmp/vorlex-case-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    scratch_ = pattern;
    // Has to come before the read of machine.json, which is taken from the scratch copy. args and
    // keys come from the case itself and stay empty when absent.
    prepareCaseScratch(caseDir, scratch_);
    machineText_ = readText(scratch_ / "machine.json");
    if (fs::exists(caseDir / "args")) args_ = lines(readText(caseDir / "args"));
    if (fs::exists(caseDir / "keys")) keys_ = readText(caseDir / "keys");
}

PreparedCase::~PreparedCase() {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

CaseMeasure PreparedCase::run() const { return measureProgram(machineText_, args_, keys_, scratch_); }

CaseMeasure measureProgram(const std::string& machineText, const std::vector<std::string>& programArgs,
                           const std::string& keys, const fs::path& dir, Digest digest) {
    // Declared first and so destroyed last: the old directory returns only after the machine and
    // platforms are gone.
    WorkingDirectory here(dir);
    CaseMeasure measure;
    sim::MachineConfig config;
    try {
        config = sim::parseMachine(machineText, "machine.json", dir.string());
    } catch (const sim::MachineFileError& e) {
        measure.status = kStatusBadMachine;
        measure.output = e.what();
        return measure;
    }
    sim::Machine machine(std::move(config));
    sim::StringTerminal terminal(keys);
    sim::SimPlatform simPlatform(machine, terminal);
    DigestPlatform digestPlatform(simPlatform);
    // With Skip the program talks to simPlatform directly, so the digest sees none of its calls;
    // the machine's own counts are still taken.
    Platform& platform = digest == Digest::Fold ? static_cast<Platform&>(digestPlatform) : simPlatform;
    std::vector<std::string> args{"vorlex"};
    args.insert(args.end(), programArgs.begin(), programArgs.end());
    try {
        measure.status = runProgram(platform, args);
    } catch (const sim::SimulationStop& stop) {
        // A stop only sets the status and falls through, so the output and trace up to that point
        // are still collected.
        measure.status = stop.status;
    }
    // Goes to simPlatform, past the digest, so this closing call is not counted as the program's.
    simPlatform.speakerTone(0);
    machine.finishTrace();
    measure.output = terminal.output();
    measure.trace = machine.trace().text();
    measure.machineAccesses = machine.accesses();
    for (std::size_t i = 0; i < machine.cardCount(); ++i) {
        measure.partBytesProgrammed += machine.card(i).bytesProgrammed();
        measure.partErases += machine.card(i).chipErases();
    }
    measure.virtualNanoseconds = machine.clock().nanoseconds();
    measure.programAccesses = digestPlatform.digest().count();
    const AccessDigest& d = digestPlatform.digest();
    measure.digest = d.value();
    measure.windowReads = d.count(kWindowRead);
    measure.windowWrites = d.count(kWindowWrite);
    measure.portReads = d.count(kPortIn);
    measure.refreshPolls = d.refreshPolls();
    measure.portWrites = d.count(kPortOut);
    measure.configReads = d.count(kConfigRead);
    measure.configWrites = d.count(kConfigWrite);
    measure.clockReads = d.count(kTicks);
    return measure;
}

}  // namespace vorlex::test

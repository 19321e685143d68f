// Runs one end-to-end case: copies its directory into a scratch directory, builds its
// fixtures, runs vorlex-sim there with the case's arguments and keys, and compares standard
// output, exit status, trace and files with what the case expects.
//
// expected-trace: lines that must appear in the trace in this order ("* REST" matches any
// time in front of REST), and "count N REST" lines: exactly N trace lines are REST.
//
// expected-stderr, where a case has it: standard error, exactly.
//
// expected-files: "FILE CHECK" lines; CHECK is unchanged, same-as OTHER, text TEXT, absent,
// mode MODE (its permission bits, in octal, the final symbolic link not followed), or, for
// what a fixture planted, link TARGET (still that symbolic link), fifo, directory (still an
// empty one).
//
// config, machine: the name of a shared quendrix.cfg (tests/e2e/configs/NAME.cfg) or
// machine.json (tests/e2e/machines/NAME.json), in place of the case's own file.
//
// sim-args: the simulator's own options, one a line, in place of "--machine machine.json"
// (a case without --machine among them runs on the built-in demo machine).
//
// @SCRATCH@ in args, sim-args, expected-stdout and expected-stderr stands for the absolute
// path of the scratch copy, for cases that give the program absolute paths.
//
// normal-mode-only, where a case has it: the case is timed to the microsecond of the normal
// mode's virtual clock (a power cut at a moment of an erase or program), which the fast
// mode's waits move; its fast run is skipped (status 77) with the file's reason.
//
// timeout, where a case has it: the seconds of real time the run may take before it is killed
// and the case fails (in place of the general guard), for a case whose fault would be a wait
// that never ends.
//
// usage: vorlex_e2e_runner [--fast] VORLEX_SIM CASE_DIR
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "image_builder.h"
#include "sim_process.h"

namespace fs = std::filesystem;
using vorlex::test::Bytes;
using vorlex::test::lines;
using vorlex::test::readFile;
using vorlex::test::readText;

namespace {

// A guard against a run that never ends; the simulator itself stops a run after one hour of
// virtual time, so this only catches a host-side hang (sanitizer builds are slow).
constexpr int kTimeoutSeconds = 300;

// Shows where two texts first differ, line by line, with invisible characters made visible.
std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    const auto e = lines(expected);
    const auto a = lines(actual);
    std::ostringstream out;
    for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
        const std::string el = i < e.size() ? e[i] : "<no line>";
        const std::string al = i < a.size() ? a[i] : "<no line>";
        if (el != al) {
            out << "  first difference at line " << i + 1 << ":\n    expected: " << visible(el)
                << "\n    actual:   " << visible(al) << "\n";
            return out.str();
        }
    }
    out << "  the texts differ only in their final line feed\n";
    return out.str();
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else out += s[i];
    }
    return out;
}

constexpr const char* kScratchToken = "@SCRATCH@";

std::string withScratch(std::string text, const std::string& scratch) {
    for (std::size_t at = text.find(kScratchToken); at != std::string::npos; at = text.find(kScratchToken, at + scratch.size()))
        text.replace(at, std::string(kScratchToken).size(), scratch);
    return text;
}

std::vector<std::string> argumentLines(const fs::path& file, const std::string& scratch) {
    std::vector<std::string> result;
    if (fs::exists(file))
        for (const auto& line : lines(readText(file))) result.push_back(withScratch(line, scratch));
    return result;
}

// vorlex_e2e_runner --fast: the case runs in the fast mode and must give the same outcome.
bool fastMode = false;

// Each expected line must match a trace line, in order; "* rest" matches any time before rest.
bool traceMatches(const std::string& expectedLine, const std::string& actualLine) {
    if (expectedLine.rfind("* ", 0) == 0) {
        const auto space = actualLine.find(' ');
        return space != std::string::npos && actualLine.substr(space + 1) == expectedLine.substr(2);
    }
    return expectedLine == actualLine;
}

// "count N REST": the trace holds exactly N lines that are REST after their time, wherever
// they stand (so a case can tell two error tones from three, or none from one).
struct CountLine {
    std::size_t times;
    std::string rest;
};

std::optional<CountLine> parseCount(const std::string& expectedLine) {
    std::istringstream in(expectedLine);
    std::string word;
    std::size_t times = 0;
    if (!(in >> word) || word != "count" || !(in >> times)) return std::nullopt;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return CountLine{times, rest};
}

std::size_t timedLinesEqualTo(const std::vector<std::string>& actual, const std::string& rest) {
    std::size_t seen = 0;
    for (const auto& line : actual)
        if (traceMatches("* " + rest, line)) ++seen;
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--fast") {
        fastMode = true;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::cerr << "usage: vorlex_e2e_runner [--fast] VORLEX_SIM CASE_DIR\n";
        return 2;
    }
    const fs::path sim = fs::absolute(argv[1]);
    const fs::path caseDir = argv[2];
    std::vector<std::string> failures;
    constexpr int kSkipped = 77;
    if (fastMode && fs::exists(caseDir / "normal-mode-only")) {
        std::cout << "not run in the fast mode: " << readText(caseDir / "normal-mode-only");
        return kSkipped;
    }

    char pattern[] = "/tmp/vorlex-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path scratch = pattern;
    try {
        vorlex::test::prepareCaseScratch(caseDir, scratch);
    } catch (const std::exception& e) {
        std::cerr << "cannot prepare the case: " << e.what() << "\n";
        return 1;
    }

    std::map<std::string, Bytes> before;
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.is_regular_file()) before[entry.path().filename().string()] = readFile(entry.path());

    const std::vector<std::string> programArgs = argumentLines(caseDir / "args", scratch.string());
    const std::vector<std::string> simArgs = argumentLines(caseDir / "sim-args", scratch.string());
    const std::string keys = fs::exists(scratch / "keys") ? readText(scratch / "keys") : std::string();
    std::vector<std::string> simOptions;
    if (fastMode) simOptions.push_back("--fast");
    simOptions.insert(simOptions.end(), simArgs.begin(), simArgs.end());
    // sim-args take the place of "--machine machine.json".
    const int timeoutSeconds =
        fs::exists(caseDir / "timeout") ? std::atoi(readText(caseDir / "timeout").c_str()) : kTimeoutSeconds;
    if (timeoutSeconds <= 0) failures.push_back("the case's timeout is not a number of seconds");
    const vorlex::test::SimProcessResult outcome = vorlex::test::runSimProcess(
        sim, scratch, simOptions, programArgs, keys, timeoutSeconds > 0 ? timeoutSeconds : kTimeoutSeconds,
        simArgs.empty() ? vorlex::test::SimMachine::MachineJson : vorlex::test::SimMachine::FromOptions);

    std::string expectedOut = withScratch(readText(caseDir / "expected-stdout"), scratch.string());
    // With -d on the ATI path the fast mode says it is on, as the first debug line; nothing
    // else differs.
    const bool debugRun = std::find(programArgs.begin(), programArgs.end(), "-d") != programArgs.end();
    if (fastMode && debugRun) {
        const std::string fastLine = "Fast mode: erase and program routines wait for the part by its own status\n";
        const std::string vendorLine = "This is ATi VGA card\n";
        const std::size_t at = expectedOut.find(vendorLine);
        if (at != std::string::npos) expectedOut.insert(at + vendorLine.size(), fastLine);
    }
    if (outcome.out != expectedOut) failures.push_back("standard output differs:\n" + firstDifference(expectedOut, outcome.out));

    // Standard error is compared only where the case gives it (the simulator's own lines go there too).
    if (fs::exists(caseDir / "expected-stderr")) {
        const std::string expectedErr = withScratch(readText(caseDir / "expected-stderr"), scratch.string());
        if (outcome.err != expectedErr) failures.push_back("standard error differs:\n" + firstDifference(expectedErr, outcome.err));
    }

    const std::string statusText = readText(caseDir / "expected-status");
    const int expectedStatus = std::atoi(statusText.c_str());
    if (statusText.empty()) failures.push_back("the case has no expected-status");
    else if (outcome.status != expectedStatus)
        failures.push_back("exit status " + std::to_string(outcome.status) + ", expected " + std::to_string(expectedStatus));

    if (fs::exists(caseDir / "expected-trace")) {
        const auto actual = lines(outcome.trace);
        std::size_t at = 0;
        for (const auto& want : lines(readText(caseDir / "expected-trace"))) {
            if (want.empty()) continue;
            if (const auto count = parseCount(want)) {
                const std::size_t seen = timedLinesEqualTo(actual, count->rest);
                if (seen != count->times)
                    failures.push_back("trace has " + std::to_string(seen) + " line(s) \"" + count->rest + "\", expected " +
                                       std::to_string(count->times));
                continue;
            }
            while (at < actual.size() && !traceMatches(want, actual[at])) ++at;
            if (at == actual.size()) {
                failures.push_back("trace line not found (in order): " + want);
                break;
            }
            ++at;
        }
    }

    if (fs::exists(caseDir / "expected-files")) {
        for (const auto& line : lines(readText(caseDir / "expected-files"))) {
            std::istringstream in(line);
            std::string file, check;
            if (!(in >> file >> check) || file[0] == '#') continue;
            const fs::path path = scratch / file;
            const fs::file_status kind = fs::symlink_status(path);
            if (check == "absent") {
                if (fs::exists(kind)) failures.push_back(file + " exists, expected absent");
            } else if (check == "link") {
                std::string target;
                in >> target;
                if (!fs::is_symlink(kind) || fs::read_symlink(path) != target)
                    failures.push_back(file + " is not the symbolic link to " + target + " it was");
            } else if (check == "fifo" || check == "directory") {
                if (check == "fifo" ? !fs::is_fifo(kind) : !fs::is_directory(kind) || !fs::is_empty(path))
                    failures.push_back(file + " is not the " + (check == "fifo" ? "FIFO" : "empty directory") + " it was");
            } else if (!fs::exists(path)) {
                failures.push_back(file + " does not exist");
            } else if (check == "mode") {
                std::string want;
                in >> want;
                const auto bits = static_cast<unsigned>(kind.permissions() & (fs::perms::mask));
                char got[8];
                std::snprintf(got, sizeof got, "%04o", bits);
                if (want != got) failures.push_back(file + " has mode " + got + ", expected " + want);
            } else if (check == "unchanged") {
                if (!before.count(file) || before[file] != readFile(path)) failures.push_back(file + " changed");
            } else if (check == "same-as") {
                std::string other;
                in >> other;
                if (readFile(path) != readFile(scratch / other)) failures.push_back(file + " differs from " + other);
            } else if (check == "text") {
                std::string rest;
                std::getline(in, rest);
                if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
                const std::string got = readText(path);
                if (got != unescape(rest)) failures.push_back(file + " holds \"" + visible(got) + "\", expected \"" + rest + "\"");
            } else {
                failures.push_back("unknown file check: " + line);
            }
        }
    }

    if (failures.empty()) {
        fs::remove_all(scratch);
        return 0;
    }
    std::cerr << "case " << caseDir.filename().string() << " failed (scratch copy kept in " << scratch.string() << "):\n";
    for (const auto& f : failures) std::cerr << "- " << f << "\n";
    if (!outcome.err.empty()) std::cerr << "standard error of the run:\n" << outcome.err;
    return 1;
}

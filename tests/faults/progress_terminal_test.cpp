// The progress line of a flash on a terminal: vorlex-sim run with its standard error on a
// pseudo-terminal draws "Erasing: ..." and "Programming: ..." in place, at most ten times a
// second of virtual time, with an estimate while bytes remain, and clears the line when done;
// standard output stays exactly the program's. --no-progress draws nothing on a terminal and
// --progress draws the line where standard error is no terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "fixture_commands.h"
#include "sim_harness.h"
#include "sim_process.h"

namespace vorlex {
namespace {

namespace fs = std::filesystem;

const fs::path kCase = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/cases/nv-front-program-plain-image";
const fs::path kMachine = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/machines/nv-0322-sst39sf010.json";

void prepare(const test::ScratchDir& dir) {
    fs::copy_file(kMachine, dir.path() / "machine.json");
    for (const auto& line : test::lines(test::readText(kCase / "fixtures"))) test::runFixtureLine(line, dir.path());
}

struct TerminalRun {
    int status = -1;
    std::string terminal;  // what reached the pseudo-terminal: standard error
    std::string out;       // standard output, to a file
};

// vorlex-sim in dir with standard input and standard error on a pseudo-terminal.
TerminalRun runOnTerminal(const fs::path& dir, const std::vector<std::string>& simOptions) {
    std::vector<std::string> argv = {VORLEX_SIM_PATH, "--machine", "machine.json"};
    argv.insert(argv.end(), simOptions.begin(), simOptions.end());
    argv.insert(argv.end(), {"--", "-p", "P.ROM"});
    TerminalRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        const int out = open((dir / ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || out < 0) _exit(127);
        dup2(out, 1);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) run.terminal.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed its side
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = test::readText(dir / ".stdout");
    return run;
}

struct Draw {
    std::string activity;
    unsigned done, total, percent;
    double elapsed;
    bool estimate;
};

// One drawn state, "<activity>: D of T bytes (P%), E s[, about L s left]"; false when the
// text is not one.
bool parseDraw(const std::string& text, Draw& d) {
    char activity[16] = {};
    unsigned done = 0, total = 0, percent = 0;
    double elapsed = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%15[A-Za-z]: %u of %u bytes (%u%%), %lf s%n", activity, &done, &total, &percent,
                    &elapsed, &used) != 5)
        return false;
    const std::string rest = text.substr(static_cast<std::size_t>(used));
    double left = 0;
    int more = 0;
    const bool estimate = !rest.empty();
    if (estimate && (std::sscanf(rest.c_str(), ", about %lf s left%n", &left, &more) != 1 ||
                     static_cast<std::size_t>(more) != rest.size()))
        return false;
    d = {activity, done, total, percent, elapsed, estimate};
    return d.activity == "Erasing" || d.activity == "Programming";
}

// Every state drawn: "\r<text>\033[K"; the line cleared: "\r\033[K".
std::vector<Draw> draws(const std::string& terminal, bool& clearedAtEnd) {
    const std::string erase = "\x1b[K";
    std::vector<Draw> result;
    for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
        const std::size_t end = terminal.find(erase, at);
        if (end == std::string::npos) break;
        const std::string text = terminal.substr(at + 1, end - at - 1);
        Draw d;
        if (!text.empty()) {
            EXPECT_TRUE(parseDraw(text, d)) << "not a progress line: " << text;
            if (parseDraw(text, d)) result.push_back(d);
        }
    }
    const std::string clear = "\r\x1b[K";
    clearedAtEnd = terminal.size() >= clear.size() && terminal.rfind(clear) != std::string::npos &&
                   terminal.find("\rProgramming", terminal.rfind(clear)) == std::string::npos &&
                   terminal.find("\rErasing", terminal.rfind(clear)) == std::string::npos;
    return result;
}

TEST(ProgressOnATerminal, EraseAndProgrammingDrawnInPlaceThrottledAndCleared) {
    const test::ScratchDir dir;
    prepare(dir);
    const TerminalRun run = runOnTerminal(dir.path(), {});
    ASSERT_EQ(run.status, 0) << run.terminal;
    // Standard output is the program's, untouched by the display.
    EXPECT_EQ(run.out, test::readText(kCase / "expected-stdout"));
    bool cleared = false;
    const std::vector<Draw> seen = draws(run.terminal, cleared);
    ASSERT_FALSE(seen.empty()) << run.terminal;
    EXPECT_TRUE(cleared) << "the line is not cleared at the end";
    EXPECT_EQ(seen.front().activity, "Erasing");
    EXPECT_EQ(seen.front().total, 0x20000u);  // the whole part is erased
    const Draw& last = seen.back();
    EXPECT_EQ(last.activity, "Programming");
    EXPECT_EQ(last.done, 0x10000u);
    EXPECT_EQ(last.total, 0x10000u);
    EXPECT_EQ(last.percent, 100u);
    bool estimated = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Draw& d = seen[i];
        EXPECT_EQ(d.percent, d.total == 0 ? 0u : static_cast<unsigned>(static_cast<unsigned long long>(d.done) * 100 / d.total));
        if (d.activity == "Programming" && d.done > 0 && d.done < d.total) {
            EXPECT_TRUE(d.estimate) << "no estimate at " << d.done;
            estimated = true;
        }
        if (i == 0 || seen[i - 1].activity != d.activity) continue;
        EXPECT_GE(d.done, seen[i - 1].done);
        EXPECT_GE(d.elapsed, seen[i - 1].elapsed);
    }
    EXPECT_TRUE(estimated);
    // At most ten updates a second of each activity, the first and the last (the part done)
    // apart; the elapsed times are shown to a tenth of a second.
    for (const char* activity : {"Erasing", "Programming"}) {
        std::size_t count = 0;
        double first = -1, latest = 0;
        for (const Draw& d : seen) {
            if (d.activity != activity) continue;
            ++count;
            if (first < 0) first = d.elapsed;
            latest = d.elapsed;
        }
        EXPECT_LE(static_cast<double>(count), (latest - first + 0.2) * 10 + 2) << activity << ": " << count << " draws";
    }
    // The erase of this part takes about ten virtual seconds, shown as it goes.
    double longestErase = 0;
    for (const Draw& d : seen)
        if (d.activity == "Erasing") longestErase = std::max(longestErase, d.elapsed);
    EXPECT_GE(longestErase, 5.0);
}

TEST(ProgressOnATerminal, NoProgressDrawsNothing) {
    const test::ScratchDir dir;
    prepare(dir);
    const TerminalRun run = runOnTerminal(dir.path(), {"--no-progress"});
    ASSERT_EQ(run.status, 0) << run.terminal;
    EXPECT_EQ(run.terminal.find("Programming:"), std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.find('\r'), std::string::npos);
}

TEST(ProgressOnATerminal, ProgressDrawsWhereStandardErrorIsNoTerminal) {
    const test::ScratchDir dir;
    prepare(dir);
    const test::SimProcessResult run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--progress"}, {"-p", "P.ROM"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, test::readText(kCase / "expected-stdout"));
    EXPECT_NE(run.err.find("\rProgramming: 65536 of 65536 bytes (100%)"), std::string::npos) << run.err;
    // Without --progress a file gets no display.
    const test::SimProcessResult quiet = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {}, {"-p", "P.ROM"}, "");
    EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
}

}  // namespace
}  // namespace vorlex

namespace vorlex {
namespace {

// A case of tests/e2e/cases in dir: its shared machine file and configuration, its fixtures.
void prepareCase(const test::ScratchDir& dir, const std::string& name) {
    const fs::path root = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e";
    const fs::path c = root / "cases" / name;
    const auto first = [](const fs::path& file) { return test::lines(test::readText(file)).at(0); };
    fs::copy_file(root / "machines" / (first(c / "machine") + ".json"), dir.path() / "machine.json");
    if (fs::exists(c / "config"))
        fs::copy_file(root / "configs" / (first(c / "config") + ".cfg"), dir.path() / "quendrix.cfg");
    for (const auto& line : test::lines(test::readText(c / "fixtures"))) test::runFixtureLine(line, dir.path());
}

// Every routine reports: the ATI parallel byte program and the ATI serial page program show
// their erase and their last byte, and leave standard output as it was.
TEST(ProgressOnEveryPath, AtiParallelAndSerialShowEraseAndTheirLastByte) {
    for (const char* name : {"ati-program-byte-part", "sf-program-m25p05-st"}) {
        const test::ScratchDir dir;
        prepareCase(dir, name);
        const fs::path c = fs::path(VORLEX_SOURCE_DIR) / "tests/e2e/cases" / name;
        const auto run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--progress"}, {"-p", "new.rom"}, "");
        ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_EQ(run.out, test::readText(c / "expected-stdout")) << name;
        EXPECT_NE(run.err.find("\rErasing: 0 of 65536 bytes (0%)"), std::string::npos) << name << "\n" << run.err;
        EXPECT_NE(run.err.find("\rProgramming: "), std::string::npos) << name;
        // The line is cleared at the end: nothing drawn after the last clear.
        const std::size_t cleared = run.err.rfind("\r\x1b[K");
        ASSERT_NE(cleared, std::string::npos) << name;
        EXPECT_EQ(run.err.find("\rProgramming", cleared + 1), std::string::npos) << name;
    }
}

// A serial part's erase is one long status poll: its line keeps its time moving while the
// part erases (the M25P05's bulk erase and the AT25F512's 0x62 erase take seconds), not only
// at its start and end.
TEST(ProgressOnEveryPath, SerialEraseShowsItsTimeWhileThePartErases) {
    struct Case {
        const char* name;
        const char* image;
    };
    for (const Case c : {Case{"sf-program-m25p05-st", "new.rom"}, Case{"nv-eeprom-program-class-c1-erase-62", "NEW.ROM"}}) {
        const test::ScratchDir dir;
        prepareCase(dir, c.name);
        const auto run = test::runSimProcess(VORLEX_SIM_PATH, dir.path(), {"--progress"}, {"-p", c.image}, "");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
        std::vector<double> whileErasing;
        for (std::size_t at = run.err.find("\rErasing: 0 of "); at != std::string::npos;
             at = run.err.find("\rErasing: 0 of ", at + 1)) {
            Draw d;
            const std::size_t end = run.err.find("\x1b[K", at);
            ASSERT_NE(end, std::string::npos);
            ASSERT_TRUE(parseDraw(run.err.substr(at + 1, end - at - 1), d)) << run.err.substr(at, end - at);
            whileErasing.push_back(d.elapsed);
        }
        ASSERT_GE(whileErasing.size(), 5u) << c.name << ": the erase was drawn " << whileErasing.size() << " times\n"
                                           << run.err;
        for (std::size_t i = 1; i < whileErasing.size(); ++i) EXPECT_GE(whileErasing[i], whileErasing[i - 1]) << c.name;
        EXPECT_GE(whileErasing.back(), 1.0) << c.name;
    }
}

}  // namespace
}  // namespace vorlex
